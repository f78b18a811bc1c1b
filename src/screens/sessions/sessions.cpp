/*
 * Runs the session history screen: listing saved sessions, filtering them by a typed query,
 * renaming, deleting after a yes/no question, resuming one, or leaving. Keys are routed by mode:
 * none while loading, then rename typing, then search typing, then the normal keys, where a
 * pending deletion takes the next key. The filtered list is recomputed from sessions_ and
 * searchQuery_ on each call, and cursor_ and scrollOff_ index into that filtered list, not into
 * sessions_. Rename and delete change the local list at once and leave the store write to a
 * returned command.
 */
#include "screens/sessions/sessions.h"

#include <algorithm>

#include "core/text.h"
#include "core/timestamp.h"
#include "screens/msgs.h"
#include "store/sessions/history.h"
#include "ui/style/border.h"
#include "ui/style/layout.h"
#include "ui/style/sanitize.h"
#include "ui/style/width.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::sessions {

namespace {

// Session files come from disk and may hold anything: what is drawn of them is cleaned,
// and kept to one line.
std::string clean(std::string_view text) {
  auto out = ui::SanitizeForDisplay(text);
  // Newlines and tabs become spaces, so one stored field cannot break the line layout.
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\t', ' ');
  return out;
}

// Typed or pasted characters for the filter and the new title: one line.
std::string typed(const ui::KeyMsg& key) {
  std::string out = key.text;
  // Pasted text can hold newlines; the filter and title are single lines, so they become spaces.
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

void dropLastRune(std::string& s) {
  if (s.empty()) return;
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  s.erase(i);
}

bool matches(const Session& s, const std::string& lowerQuery) {
  // Case-insensitive substring match on title, provider and model; the caller lowers the query
  // once.
  return text::Contains(text::ToLower(s.Title), lowerQuery) ||
         text::Contains(text::ToLower(s.ProviderID), lowerQuery) ||
         text::Contains(text::ToLower(s.ModelID), lowerQuery);
}

// The end of a line being typed, so the text cursor stays on the screen.
std::string typingTail(const std::string& text, int room) {
  int width = ui::StringWidth(text);
  // Text that fits, or less than 2 cells of room, is returned as is.
  if (room < 2 || width <= room) return text;
  // Keeps the last cells after an ellipsis: 20 cells in 12 of room cut from cell 9 to 20.
  return "…" + ui::CutCells(text, width - room + 1, width);
}

}  // namespace

int visibleCount(int height, int entries) {
  int n = 1;
  // Each entry takes 4 rows and 12 are held back: height 40 gives 7, and any height up to 15 gives
  // 1.
  if (height >= 13) n = std::max(1, (height - 12) / 4);
  // Capped by the entry count but never below 1, even with no entries.
  return std::max(1, std::min(n, entries));
}

Model::Model(int width, int height, int back) : width_(width), height_(height), back_(back) {}

std::vector<Session> Model::filteredSessions() const {
  // Without a query the whole list is copied; callers always get their own vector.
  if (searchQuery_.empty()) return sessions_;
  auto query = text::ToLower(searchQuery_);
  std::vector<Session> out;
  for (const auto& s : sessions_) {
    if (matches(s, query)) out.push_back(s);
  }
  return out;
}

int Model::visibleCount() const { return sessions::visibleCount(height_, static_cast<int>(filteredSessions().size())); }

ui::Cmd Model::Update(const ui::Msg& msg) {
  if (auto* loaded = msg.As<SessionsLoadedMsg>()) {
    loading_ = false;
    errMsg_.clear();
    if (loaded->Err) {
      errMsg_ = loaded->Err.Message();
    } else {
      sessions_ = loaded->Sessions;
    }
    return {};
  }
  if (auto* size = msg.As<ui::WindowSizeMsg>()) {
    width_ = size->width;
    height_ = size->height;
    return {};
  }
  if (auto* key = msg.As<ui::KeyMsg>()) {
    // Every key is ignored while loading, Esc included.
    if (loading_) return {};
    if (renameMode_) return renameKey(*key);
    if (searchMode_) {
      searchKey(*key);
      return {};
    }
    return updateKey(*key);
  }
  return {};
}

ui::Cmd Model::renameKey(const ui::KeyMsg& key) {
  const auto& k = key.name;
  if (k == "esc") {
    renameMode_ = false;
    renameInput_.clear();
    return {};
  }
  if (k == "enter") {
    std::string title(text::TrimSpace(renameInput_));
    renameMode_ = false;
    renameInput_.clear();
    auto shown = filteredSessions();
    // An empty trimmed title cancels; the cursor indexes the filtered list, so it is checked
    // against that.
    if (title.empty() || cursor_ < 0 || cursor_ >= static_cast<int>(shown.size())) return {};
    auto id = shown[static_cast<std::size_t>(cursor_)].ID;
    // Found again by ID because the filtered vector is a copy; the change must land in sessions_.
    auto it = std::find_if(sessions_.begin(), sessions_.end(), [&](const Session& s) { return s.ID == id; });
    if (it == sessions_.end()) return {};
    it->Title = title;
    // The file is rewritten whole from the listed copy; a failure is not reported and
    // the next load shows the old title.
    return ui::Cmd([session = *it]() mutable -> ui::Msg {
      (void)store::sessions::Save(session);
      return {};
    });
  }
  if (k == "backspace" || k == "ctrl+h") {
    dropLastRune(renameInput_);
    return {};
  }
  // Only character keys type; other named keys are ignored.
  if (key.kind == ui::KeyKind::Runes) renameInput_ += typed(key);
  return {};
}

void Model::searchKey(const ui::KeyMsg& key) {
  const auto& k = key.name;
  if (k == "esc") {
    searchMode_ = false;
    searchQuery_.clear();
    // Esc drops the filter, while Enter below keeps it and only stops typing.
    cursor_ = scrollOff_ = 0;
    return;
  }
  if (k == "enter") {
    searchMode_ = false;
    return;
  }
  if (k == "backspace" || k == "ctrl+h") {
    dropLastRune(searchQuery_);
    // The filtered list changes with every edit, so the cursor and scroll go back to the top.
    cursor_ = scrollOff_ = 0;
    return;
  }
  if (key.kind == ui::KeyKind::Runes) {
    searchQuery_ += typed(key);
    cursor_ = scrollOff_ = 0;
  }
}

ui::Cmd Model::deleteHighlighted() {
  confirmDel_ = false;
  auto shown = filteredSessions();
  if (cursor_ < 0 || cursor_ >= static_cast<int>(shown.size())) return {};
  auto id = shown[static_cast<std::size_t>(cursor_)].ID;
  std::erase_if(sessions_, [&](const Session& s) { return s.ID == id; });
  // The new size of the filtered list: with 3 shown and the cursor on 2, the cursor moves to 1.
  int count = static_cast<int>(shown.size()) - 1;
  if (cursor_ >= count && cursor_ > 0) --cursor_;
  if (scrollOff_ > 0 && scrollOff_ >= count) --scrollOff_;
  // Not reported: a session that could not be removed comes back with the next load.
  return ui::Cmd([id]() -> ui::Msg {
    (void)store::sessions::Delete(id);
    return {};
  });
}

ui::Cmd Model::updateKey(const ui::KeyMsg& key) {
  const auto& k = key.name;
  if (confirmDel_) {
    // One question, one answer: anything but "y" keeps the session.
    if (k == "y") return deleteHighlighted();
    confirmDel_ = false;
    return {};
  }
  auto shown = filteredSessions();
  int count = static_cast<int>(shown.size());
  int visible = sessions::visibleCount(height_, count);
  if (k == "up" || k == "k") {
    if (cursor_ > 0) --cursor_;
    // Scrolls up when the cursor passes above the window.
    if (cursor_ < scrollOff_) scrollOff_ = cursor_;
    return {};
  }
  if (k == "down" || k == "j") {
    if (cursor_ < count - 1) ++cursor_;
    // With 3 rows visible, scroll 0 and the cursor moving to 3, the scroll becomes 1.
    if (cursor_ >= scrollOff_ + visible) scrollOff_ = cursor_ - visible + 1;
    return {};
  }
  if (k == "enter") {
    if (cursor_ >= 0 && cursor_ < count) return ui::Yield(SessionResumedMsg{shown[static_cast<std::size_t>(cursor_)]});
    return {};
  }
  if (k == "r") {
    if (cursor_ >= 0 && cursor_ < count) {
      renameMode_ = true;
      renameInput_ = shown[static_cast<std::size_t>(cursor_)].Title;
    }
    return {};
  }
  if (k == "/") {
    // Starts a new search, so a previous query is cleared.
    searchMode_ = true;
    searchQuery_.clear();
    cursor_ = scrollOff_ = 0;
    return {};
  }
  if (k == "d" || k == "delete") {
    // Nothing to delete when the filter shows no rows.
    if (count > 0) confirmDel_ = true;
    return {};
  }
  if (k == "n") return NavigateTo(ScreenServicePicker);
  if (k == "esc") return NavigateTo(back_);
  return {};
}

std::string Model::listBox(const std::vector<Session>& shown, int cursor) const {
  int count = static_cast<int>(shown.size());
  int visible = sessions::visibleCount(height_, count);
  // The saved scroll is clamped to the list, then moved so the clamped cursor from View is inside
  // the window.
  int first = std::clamp(scrollOff_, 0, std::max(0, count - visible));
  if (cursor < first) first = cursor;
  if (cursor >= first + visible) first = cursor - visible + 1;
  // Border and padding take 6 cells; a line never pushes the box past the screen.
  int lineWidth = width_ > 0 ? std::max(10, width_ - 8) : 200;
  std::string entries;
  for (int i = first; i < std::min(count, first + visible); ++i) {
    const auto& s = shown[static_cast<std::size_t>(i)];
    bool current = i == cursor;
    // The title gives up 2 cells to the "▶ " or two-space prefix.
    auto title = ui::TruncateCells(clean(s.Title), lineWidth - 2, "…");
    auto details = ui::TruncateCells(
        "   " + clean(s.ProviderID) + " · " + clean(s.ModelID) + " · " + FormatDayMonthClock(s.UpdatedAt), lineWidth,
        "…");
    if (i > first) entries += "\n\n";
    entries += current ? theme::TextCyan().Render("▶ ") + theme::TextCyan().Bold().Render(title) + "\n" +
                             theme::TextSecondary().Render(details)
                       : "  " + theme::TextPrimary().Render(title) + "\n" + theme::TextMuted().Render(details);
  }
  return ui::Style().Border(ui::RoundedBorder()).BorderForeground(theme::ColBorder()).Padding(1, 2).Render(entries);
}

std::string Model::footer() const {
  const auto& key = theme::KeyHintStyle();
  std::string text;
  if (confirmDel_) {
    text =
        theme::TextError().Render("Удалить эту сессию? ") + key.Render("y") + " да  " + key.Render("Esc") + " отмена";
  } else {
    // The footer shows at most 12 cells of the query being typed, its end.
    std::string search = searchMode_ ? theme::TextCyan().Render("/ " + typingTail(clean(searchQuery_), 12) + "▋") + "  "
                                     : key.Render("/") + " поиск  ";
    text = key.Render("Enter") + " открыть  " + key.Render("d") + " удалить  " + key.Render("n") + " новый  " + search +
           key.Render("Esc") + " назад";
  }
  return theme::FooterStyle().Render(text);
}

std::string Model::View() const {
  auto title = theme::TextBold().Render("История сессий");
  std::string view;
  if (loading_) {
    view = ui::JoinVertical(
        ui::Center, {title, "", theme::SpinnerStyle().Render("⣾") + " " + theme::TextSecondary().Render("Загрузка…")});
  } else if (!errMsg_.empty()) {
    view = theme::TextError().Render("✗ " + clean(errMsg_));
  } else {
    auto shown = filteredSessions();
    if (shown.empty()) {
      const auto& key = theme::KeyHintStyle();
      view = ui::JoinVertical(ui::Center, {title, "", theme::TextMuted().Render("Нет сохранённых сессий"), "",
                                           key.Render("n") + " " + theme::TextSecondary().Render("новый чат") + "  " +
                                               key.Render("Esc") + " " + theme::TextSecondary().Render("назад")});
    } else {
      // The cursor is drawn within the filtered list, which a reload may have shortened.
      int cursor = std::min(cursor_, static_cast<int>(shown.size()) - 1);
      std::vector<std::string> parts{title};
      int room = width_ > 0 ? width_ : 200;
      if (renameMode_) {
        parts.push_back("");
        // 11 cells go to the "✎ Rename: " prefix and the block cursor.
        parts.push_back(theme::KeyHintStyle().Render("✎ Rename: ") + typingTail(clean(renameInput_), room - 11) + "▋");
      } else if (searchMode_) {
        parts.push_back("");
        parts.push_back(theme::KeyHintStyle().Render("/") + " " + typingTail(clean(searchQuery_), room - 3) + "▋");
      } else if (!searchQuery_.empty()) {
        parts.push_back("");
        // A kept filter shows shown/total counts, e.g. (2/9).
        parts.push_back(theme::TextMuted().Render("/") + " " + theme::TextSecondary().Render(clean(searchQuery_)) +
                        " " +
                        theme::TextMuted().Render(text::Sprintf("(%d/%d)", static_cast<int>(shown.size()),
                                                                static_cast<int>(sessions_.size()))));
      }
      parts.push_back("");
      parts.push_back(listBox(shown, cursor));
      parts.push_back("");
      parts.push_back(footer());
      view = ui::JoinVertical(ui::Left, parts);
    }
  }
  if (width_ <= 0) return view;
  return ui::Place(width_, height_, ui::Center, ui::Center, view);
}

}  // namespace zelvik::screens::sessions
