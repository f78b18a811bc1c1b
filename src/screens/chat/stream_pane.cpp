/*
 * Keeps the bubble of a streaming answer as lines that are already styled. Append cleans each raw
 * piece into display_ and holds back, in held_, an escape sequence or a UTF-8 character that was
 * cut in two. wrapTail then moves finished rows into rows_ and wraps again only the unfinished
 * tail, with its cursor, into live_. Reset starts a new answer, and SetWidth wraps everything
 * again from the start. LineCount and Line hand the lines out in a fixed order: status, blank
 * line, header, top border, rows, live rows, bottom border.
 */
#include "screens/chat/stream_pane.h"

#include <algorithm>

#include "screens/chat/bubbles.h"
#include "screens/chat/display.h"
#include "ui/style/width.h"
#include "ui/style/wrap.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::chat {

namespace {

// How many leading bytes of `s` (up to `end`) end on a whole UTF-8 character.
std::size_t wholeCharacters(std::string_view s, std::size_t end) {
  // Steps back over up to three continuation bytes before `end` to reach a lead byte. If that lead
  // byte needs more bytes than are present, the cut moves to just before it. For example, with the
  // bytes C3 A9 and end 2, back is 1 and the lead needs 2, so the result is 2. With only C3 and
  // end 1, back is 0 and the lead needs 2, so the result is 0. If only continuation bytes are
  // found, `end` is returned unchanged.
  std::size_t back = 0;
  while (back < 3 && back < end && (static_cast<unsigned char>(s[end - 1 - back]) & 0xC0) == 0x80) ++back;
  if (back >= end) return end;
  unsigned char lead = static_cast<unsigned char>(s[end - 1 - back]);
  std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (need > back + 1 && lead >= 0xC0) return end - 1 - back;
  return end;
}

// Counts every byte that is not a UTF-8 continuation byte, so it counts the code points of the raw
// text, including those inside escape sequences.
long countCharacters(std::string_view s) {
  long n = 0;
  for (char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

void StreamPane::Reset(int bubbleWidth) {
  // A width below 3 is raised to 3, which keeps the inner width (bubble width minus 2) at least 1.
  bubbleWidth_ = std::max(bubbleWidth, 3);
  status_.clear();
  held_.clear();
  display_.clear();
  rawBytes_ = 0;
  chars_ = 0;
  tailStart_ = 0;
  rows_.clear();
  live_.clear();
  rebuildFrame();
}

void StreamPane::SetWidth(int bubbleWidth) {
  bubbleWidth = std::max(bubbleWidth, 3);
  // The same width does nothing. A new width throws away all rows and wraps display_ again from
  // its start.
  if (bubbleWidth == bubbleWidth_) return;
  bubbleWidth_ = bubbleWidth;
  rows_.clear();
  tailStart_ = 0;
  rebuildFrame();
  wrapTail();
}

void StreamPane::SetStatus(std::string_view status) {
  if (status.empty()) {
    status_.clear();
    return;
  }
  // The status line is styled once here, so Line only hands it out.
  status_ = ui::Style().Foreground(theme::ColCyan()).Italic().Render("* " + displayText(status) + "...");
}

void StreamPane::Append(std::string_view raw) {
  if (raw.empty()) return;
  // Both counters count the raw input, held-back bytes included, so HasText turns true as soon as
  // the first byte arrives.
  rawBytes_ += raw.size();
  chars_ += countCharacters(raw);
  held_.append(raw);
  std::size_t cut = held_.size();
  // An escape sequence cut in two must not be shown as text once its ESC was dropped.
  auto esc = held_.rfind('\x1b');
  // Holds back from the last ESC when it lies within the last 256 bytes and its sequence, as
  // EscapeLength measures it, reaches the end of what is held. An ESC further back is passed on as
  // it is.
  if (esc != std::string::npos && held_.size() - esc < 256 && esc + ui::EscapeLength(held_, esc) >= held_.size()) {
    cut = esc;
  }
  // The cut then moves back to a whole character. Bytes after the cut stay in held_ until the next
  // Append.
  cut = wholeCharacters(held_, cut);
  if (cut > 0) {
    display_ += displayText(std::string_view(held_).substr(0, cut));
    held_.erase(0, cut);
  }
  rebuildHeader();
  wrapTail();
}

void StreamPane::wrapTail() {
  // Inner width leaves one space of padding on each side of the text.
  int inner = std::max(bubbleWidth_ - 2, 1);
  std::string_view text(display_);
  // Whole lines ended by a line break are final.
  for (auto nl = text.find('\n', tailStart_); nl != std::string_view::npos; nl = text.find('\n', tailStart_)) {
    auto line = text.substr(tailStart_, nl - tailStart_);
    for (const auto& row : ui::WrapLine(line, inner)) rows_.push_back(styledRow(row));
    tailStart_ = nl + 1;
  }
  // In the last line every row but the last is final too, except the row before a run of
  // spaces the line ends in: the run may go on, and where the next row starts with it.
  auto line = text.substr(tailStart_);
  auto ranges = ui::WrapRanges(line, inner);
  if (ranges.size() > 1 && ranges.back().first == line.size()) ranges.pop_back();
  for (std::size_t i = 0; i + 1 < ranges.size(); ++i) {
    rows_.push_back(styledRow(line.substr(ranges[i].first, ranges[i].second - ranges[i].first)));
  }
  // tailStart_ moves to the start of the last open row. That row plus the "|" cursor is wrapped
  // again into live_, which takes two rows when the cursor no longer fits on the first.
  tailStart_ += ranges.back().first;
  std::string tail = display_.substr(tailStart_) + "|";
  live_.clear();
  for (auto [start, end] : ui::WrapRanges(tail, inner))
    live_.push_back(styledRow(std::string_view(tail).substr(start, end - start)));
}

// Pads the text with spaces to the inner width, measured in cells, and frames it with the bubble's
// side borders. A row that is already wider gets no padding.
std::string StreamPane::styledRow(std::string_view text) const {
  ui::Style border = ui::Style().Foreground(aiBubble().GetBorderForeground());
  ui::Style body = ui::Style().Foreground(aiBubble().GetForeground());
  int inner = std::max(bubbleWidth_ - 2, 1);
  int pad = std::max(inner - ui::StringWidth(text), 0);
  std::string cell(text);
  cell.append(static_cast<std::size_t>(pad), ' ');
  const auto& b = aiBubble().GetBorder();
  return border.Render(b.left) + " " + body.Render(cell) + " " + border.Render(b.right);
}

void StreamPane::rebuildFrame() {
  ui::Style border = ui::Style().Foreground(aiBubble().GetBorderForeground());
  const auto& b = aiBubble().GetBorder();
  std::string line;
  // The top and bottom edges are bubbleWidth_ border pieces between the two corners.
  for (int i = 0; i < bubbleWidth_; ++i) line += b.top;
  top_ = border.Render(b.topLeft + line + b.topRight);
  line.clear();
  for (int i = 0; i < bubbleWidth_; ++i) line += b.bottom;
  bottom_ = border.Render(b.bottomLeft + line + b.bottomRight);
  rebuildHeader();
}

void StreamPane::rebuildHeader() {
  // The header shows chars_, so Append rebuilds it for every piece.
  header_ = theme::TextCyan().Bold().Render(displayText(modelName_)) +
            ui::Style().Foreground(theme::ColVioletDim()).Render(" " + std::to_string(chars_) + " chars");
}

int StreamPane::LineCount() const {
  // A status line adds 2 lines (itself and a blank line). Text adds the header, top border, rows,
  // live rows, bottom border and a blank line. For example, a status line with 3 rows and 1 live
  // row gives 2 + 2 + 4 + 2 = 10.
  int n = status_.empty() ? 0 : 2;
  if (HasText()) n += 2 + static_cast<int>(rows_.size() + live_.size()) + 2;
  return n;
}

const std::string& StreamPane::Line(int index) const {
  if (!status_.empty()) {
    if (index == 0) return status_;
    if (index == 1) return empty_;
    index -= 2;
  }
  if (index == 0) return header_;
  if (index == 1) return top_;
  index -= 2;
  if (index < static_cast<int>(rows_.size())) return rows_[static_cast<std::size_t>(index)];
  index -= static_cast<int>(rows_.size());
  if (index < static_cast<int>(live_.size())) return live_[static_cast<std::size_t>(index)];
  index -= static_cast<int>(live_.size());
  // Any index past the bottom border, including the trailing blank line, gets empty_.
  if (index == 0) return bottom_;
  return empty_;
}

}  // namespace zelvik::screens::chat
