/*
 * Decides which table commands a chat offers and which of them a typed "/query" lists, and keeps
 * the SlashMenu state for them. Refresh runs on each edit of the input and resets or clamps the
 * cursor and scroll offset. While Lists() is true, Up, Down and Refresh keep cursor_ a valid index
 * into items_ and inside the window of windowRows starting at offset_. Completion and Selection
 * read the highlighted item for Tab and Enter. Render draws the box, showing fewer window rows
 * when the height is short.
 */
#include "screens/chat/slashcmd.h"

#include <algorithm>

#include "core/text.h"
#include "ui/style/frame.h"
#include "ui/style/style.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::chat {

bool SlashOffer::Offers(const slashCmd& c) const {
  // General commands are always offered; a provider-specific one only when its trigger is in the
  // offer's list.
  return !c.ProviderSpecific || std::find(commands.begin(), commands.end(), c.Trigger) != commands.end();
}

std::vector<slashCmd> filterSlashCmds(std::string_view query, const SlashOffer& offer) {
  std::string q = text::ToLower(query);
  std::vector<slashCmd> out;
  for (const auto& c : allSlashCmds()) {
    if (!offer.Offers(c)) continue;
    std::string trigger = text::ToLower(c.Trigger);
    // Matching is done in lower case. A command is listed if its trigger starts with the query (""
    // lists all, "cl" lists clear), if the query is the trigger plus a space (typing arguments
    // keeps it listed, as with "copy 2"), or if its description contains a non-empty query.
    bool listed = trigger.starts_with(q) || q.starts_with(trigger + " ") ||
                  (!q.empty() && text::ToLower(c.Description).find(q) != std::string::npos);
    if (listed) out.push_back(c);
  }
  return out;
}

void SlashMenu::Refresh(std::string_view input, const SlashOffer& offer) {
  if (!input.starts_with("/") || input.find('\n') != std::string_view::npos) {
    Close();
    return;
  }
  active_ = true;
  query_ = std::string(input.substr(1));
  auto before = items_.size();
  tag_ = offer.tag;
  items_ = filterSlashCmds(query_, offer);
  // A change in count sends the cursor and window back to the top. When the count stays the same,
  // the cursor keeps its index even if the items at it changed.
  if (items_.size() != before) {
    cursor_ = 0;
    offset_ = 0;
  } else if (cursor_ >= static_cast<int>(items_.size())) {
    cursor_ = std::max(static_cast<int>(items_.size()) - 1, 0);
    offset_ = 0;
  }
}

void SlashMenu::Close() {
  active_ = false;
  items_.clear();
  cursor_ = 0;
  offset_ = 0;
  query_.clear();
}

void SlashMenu::Up() {
  if (cursor_ <= 0) return;
  --cursor_;
  // The window follows the cursor up when the cursor moves above its first row.
  if (cursor_ < offset_) offset_ = cursor_;
}

void SlashMenu::Down() {
  if (cursor_ + 1 >= static_cast<int>(items_.size())) return;
  ++cursor_;
  // With 7 rows, moving from cursor 6 to 7 at offset 0 moves the offset to 1, keeping the cursor
  // on the last row.
  if (cursor_ >= offset_ + windowRows) offset_ = cursor_ - (windowRows - 1);
}

std::optional<std::string> SlashMenu::Completion() const {
  if (!Lists()) return std::nullopt;
  const auto& c = items_[static_cast<std::size_t>(cursor_)];
  // A trailing space is added only when the command takes arguments, so "/copy " is ready for one
  // and "/help" is not.
  return "/" + c.Trigger + (c.ArgsHint.empty() ? "" : " ");
}

std::optional<slashExecuteMsg> SlashMenu::Selection() const {
  if (!Lists()) return std::nullopt;
  const auto& c = items_[static_cast<std::size_t>(cursor_)];
  slashExecuteMsg msg{c.Trigger, ""};
  // Arguments are kept only when the query starts with this trigger, case included: the query
  // "copy 3" gives "3", and "cl" with clear highlighted gives none.
  if (query_.starts_with(c.Trigger))
    msg.args = std::string(text::TrimSpace(std::string_view(query_).substr(c.Trigger.size())));
  return msg;
}

std::string SlashMenu::Render(int screenWidth, int maxHeight) const {
  if (!Lists()) return "";
  int count = static_cast<int>(items_.size());
  int offset = std::clamp(offset_, 0, std::max(count - windowRows, 0));
  int window = std::min(windowRows, count);
  // Border (2) and the key hint (1), the items, and a line for items above or below.
  auto rows = [&](int first, int shown) { return 3 + shown + (first > 0 ? 1 : 0) + (first + shown < count ? 1 : 0); };
  // The window shrinks until the frame fits, with the offset clamped so the cursor stays shown.
  // With 10 items, cursor 5 and maxHeight 8, a window of 4 at offset 2 needs 3+4+1+1 = 9 rows, and
  // a window of 3 at offset 3 fits in 8.
  while (window > 1 && rows(offset, window) > maxHeight) {
    --window;
    offset = std::clamp(offset, std::max(cursor_ - window + 1, 0), std::min(cursor_, count - window));
  }
  // This returns "" if even one item row with the frame and the hint does not fit.
  if (rows(offset, window) > maxHeight) return "";
  // The box is rowWidth + 4 wide, which covers the border and the one-column padding on each side;
  // rows are at least 8 wide.
  int rowWidth = std::max(screenWidth - 6, 8);
  auto highlighted = ui::Style().Foreground(theme::ColCyan()).Background(theme::ColBgElevate()).Width(rowWidth);
  auto plain = ui::Style().Foreground(theme::ColTextSecondary()).Width(rowWidth);
  const auto& muted = theme::TextMuted();

  std::vector<std::string> lines;
  if (offset > 0) lines.push_back(muted.Render("  ↑ ещё " + std::to_string(offset)));
  int end = std::min(offset + window, count);
  for (int i = offset; i < end; ++i) {
    const auto& c = items_[static_cast<std::size_t>(i)];
    std::string row = (i == cursor_ ? "▶ " : "  ") + ("/" + c.Trigger);
    if (!c.ArgsHint.empty()) row += " " + muted.Render(c.ArgsHint);
    row += "   " + muted.Render(c.Description);
    // The tag is the offer's, set in Refresh, and it marks which rows come from the provider.
    if (c.ProviderSpecific) row += "  " + muted.Render("[" + tag_ + "]");
    // One row each: a description longer than the row is cut, never wrapped.
    lines.push_back((i == cursor_ ? highlighted : plain).Render(ui::FitFrame(row, rowWidth, 1)));
  }
  if (end < count) lines.push_back(muted.Render("  ↓ ещё " + std::to_string(count - end)));
  lines.push_back(muted.Render(ui::FitFrame("↑↓ navigate  Tab/Enter confirm  Esc cancel", rowWidth, 1)));

  std::string body;
  for (std::size_t i = 0; i < lines.size(); ++i) body += (i ? "\n" : "") + lines[i];
  return ui::Style()
      .Border(ui::RoundedBorder())
      .BorderForeground(theme::ColCyan())
      .Padding(0, 1)
      .Width(rowWidth + 4)
      .Render(body);
}

}  // namespace zelvik::screens::chat
