// Multi-line editing with soft wrapping.
#include "ui/widgets/textarea.h"

#include <algorithm>

#include "ui/runtime/events.h"
#include "ui/style/width.h"

namespace zelvik::ui {

// Keeps the text as code-point lines in lines_, with the cursor at (row_, col_) and the scroll
// position top_ counted in wrapped display rows rather than logical lines. Layout() splits every
// logical line into segments no wider than TextWidth(). CursorSegment, MoveVertically,
// ScrollToCursor and View each rebuild that layout on every call instead of caching it, so an edit
// or a width change shows up on the next call. Every edit path, whether Insert or a key branch of
// Update, ends in ScrollToCursor, which keeps the cursor's segment among the height_ visible rows.
// lines_ always holds at least one line: Reset leaves one empty line, and a line is erased only by
// merging it into a neighbour.
TextArea::TextArea() = default;

// The gutter is the prompt's cells plus 4 for line numbers: three digits right-aligned and a
// space, as View draws them. For example, width 40 with prompt "> " and numbers on gives 40 − 2 −
// 4 = 34. The minimum of 1 lets Layout make progress at any width.
int TextArea::TextWidth() const {
  int gutter = StringWidth(prompt) + (showLineNumbers ? 4 : 0);
  return std::max(width_ - gutter, 1);
}

// Greedily takes runes while their cell widths fit, remembering the last space seen. With w = 10,
// "hello world foo" first stops at 'd' (i = 10), breaks after the space at 5 to give [0,6), and
// then [6,15) fits whole. An empty line still yields one segment {li, 0, 0}, so every logical line
// has at least one segment.
std::vector<TextArea::Segment> TextArea::Layout() const {
  const int w = TextWidth();
  std::vector<Segment> out;
  for (int li = 0; li < LineCount(); ++li) {
    const auto& line = lines_[static_cast<std::size_t>(li)];
    const int n = static_cast<int>(line.size());
    int start = 0;
    while (true) {
      int used = 0, i = start, lastSpace = -1;
      while (i < n && used + RuneWidth(line[static_cast<std::size_t>(i)]) <= w) {
        if (line[static_cast<std::size_t>(i)] == U' ') lastSpace = i;
        used += RuneWidth(line[static_cast<std::size_t>(i)]);
        ++i;
      }
      // The rest of the line fits, so this is the line's last segment.
      if (i >= n) {
        out.push_back({li, start, n});
        // A full last row leaves the cursor at its end no room: it goes on a row of its own.
        if (used >= w && n > start) out.push_back({li, n, n});
        break;
      }
      // Break after the row's last space, unless the word that does not fit starts right here.
      int end = line[static_cast<std::size_t>(i)] != U' ' && lastSpace >= start ? lastSpace + 1 : i;
      // A rune wider than the whole row stops the scan at i == start with no earlier space. Taking
      // at least one rune here keeps the loop from spinning forever.
      if (end <= start) end = std::max(i, start + 1);
      out.push_back({li, start, end});
      start = end;
    }
  }
  return out;
}

// A column equal to a segment's end belongs to the next segment of the same line, except on the
// line's last segment, where it marks the end-of-line position. With segments [0,6) and [6,15),
// column 6 maps to the second segment and so does column 15. The function falls back to 0 when
// nothing matches.
int TextArea::CursorSegment(const std::vector<Segment>& layout) const {
  for (int i = 0; i < static_cast<int>(layout.size()); ++i) {
    const auto& s = layout[static_cast<std::size_t>(i)];
    if (s.line != row_) continue;
    bool last = i + 1 >= static_cast<int>(layout.size()) || layout[static_cast<std::size_t>(i) + 1].line != row_;
    if (col_ >= s.start && (col_ < s.end || (last && col_ == s.end))) return i;
  }
  return 0;
}

void TextArea::SetValue(std::string_view value) {
  // Reset first, so the new text replaces the old one and still goes through sanitizing and the
  // charLimit cut in Insert.
  Reset();
  InsertString(value);
}

std::string TextArea::Value() const {
  // Joins lines with '\n', the same separator Insert splits on, so Value() and SetValue()
  // round-trip.
  std::string out;
  for (int i = 0; i < LineCount(); ++i) {
    if (i) out += '\n';
    out += FromRunes(lines_[static_cast<std::size_t>(i)]);
  }
  return out;
}

void TextArea::InsertString(std::string_view text) { Insert(SanitizeInput(text, true)); }

void TextArea::Reset() {
  lines_.assign(1, std::u32string());
  row_ = col_ = top_ = 0;
}

int TextArea::Length() const {
  // Each line break counts as one code point toward charLimit. For example, "ab\nc" gives 1 + 2 +
  // 1 = 4.
  int n = LineCount() - 1;
  for (const auto& l : lines_) n += static_cast<int>(l.size());
  return n;
}

Cmd TextArea::Focus() { return cursor.Focus(); }
void TextArea::Blur() { cursor.Blur(); }

void TextArea::Insert(std::u32string_view runes) {
  std::u32string add(runes);
  // Cuts the insertion to the remaining room. With charLimit 5 and Length 3, inserting 4 runes
  // keeps the first 2.
  if (charLimit > 0) {
    int room = std::max(charLimit - Length(), 0);
    if (static_cast<int>(add.size()) > room) add.resize(static_cast<std::size_t>(room));
  }
  for (char32_t r : add) {
    // The reference is re-fetched for every rune, because lines_.insert below can reallocate the
    // vector and leave an older reference dangling.
    auto& line = lines_[static_cast<std::size_t>(row_)];
    // A newline splits the current line at the cursor: the tail becomes a new line right after it,
    // and the cursor moves to that line's start.
    if (r == U'\n') {
      std::u32string tail = line.substr(static_cast<std::size_t>(col_));
      line.resize(static_cast<std::size_t>(col_));
      lines_.insert(lines_.begin() + row_ + 1, std::move(tail));
      ++row_;
      col_ = 0;
    } else {
      line.insert(line.begin() + col_, r);
      ++col_;
    }
  }
  ScrollToCursor();
}

void TextArea::MoveVertically(int direction) {
  // Moves by display rows, not logical lines, so a wrapped line takes several presses to cross.
  auto layout = Layout();
  int current = CursorSegment(layout);
  int target = current + direction;
  // There is no row beyond, so the cursor goes to the start or end of its own logical line.
  if (target < 0 || target >= static_cast<int>(layout.size())) {
    // Past the first or last row: go to the start or end of the text.
    if (direction < 0)
      col_ = 0;
    else
      col_ = static_cast<int>(lines_[static_cast<std::size_t>(row_)].size());
    return;
  }
  const auto& from = layout[static_cast<std::size_t>(current)];
  const auto& to = layout[static_cast<std::size_t>(target)];
  // Keep the visual column.
  const auto& fromLine = lines_[static_cast<std::size_t>(from.line)];
  // Measures the cursor's visual column as cells from its segment's start, so wide runes are
  // honoured.
  int cells = RunesWidth(std::u32string_view(fromLine).substr(static_cast<std::size_t>(from.start),
                                                              static_cast<std::size_t>(col_ - from.start)));
  const auto& toLine = lines_[static_cast<std::size_t>(to.line)];
  int col = to.start, used = 0;
  bool lastOfLine =
      target + 1 >= static_cast<int>(layout.size()) || layout[static_cast<std::size_t>(target) + 1].line != to.line;
  // On a segment that is not its line's last, the cursor must stop before to.end. CursorSegment
  // assigns that column to the following segment, so landing there would put the cursor on a
  // different row.
  int limit = lastOfLine ? to.end : std::max(to.end - 1, to.start);
  // Advances while the next rune still fits within the same cell count. The cursor never lands
  // past the target column.
  while (col < limit && used + RuneWidth(toLine[static_cast<std::size_t>(col)]) <= cells) {
    used += RuneWidth(toLine[static_cast<std::size_t>(col)]);
    ++col;
  }
  row_ = to.line;
  col_ = col;
}

void TextArea::ScrollToCursor() {
  // Only scrolls as far as needed to bring the cursor's segment into the window. For example, with
  // height 6, 10 segments, the cursor on segment 8 and top_ 0, top_ becomes 8 − 6 + 1 = 3. The
  // clamp limit is max(10 − 6, 0) = 4, so 3 stands.
  auto layout = Layout();
  int seg = CursorSegment(layout);
  if (seg < top_) top_ = seg;
  if (seg >= top_ + height_) top_ = seg - height_ + 1;
  // The clamp stops top_ from scrolling past the last full window. The check after it restores the
  // cursor's visibility if the clamp moved top_ past it.
  top_ = std::clamp(top_, 0, std::max(static_cast<int>(layout.size()) - height_, 0));
  if (seg < top_) top_ = seg;
}

Cmd TextArea::Update(const Msg& msg) {
  // An unfocused area ignores every message. Non-key messages go to the cursor.
  if (!Focused()) return {};
  auto* key = msg.As<KeyMsg>();
  if (!key) return cursor.Update(msg);

  // line and length describe the cursor's line on entry. Each branch reads them before it changes
  // row_ or erases the entry they refer to.
  auto& line = lines_[static_cast<std::size_t>(row_)];
  const int length = static_cast<int>(line.size());
  // Snapshots text and cursor so that the return can tell whether this key changed anything.
  const auto beforeLines = lines_;
  const int beforeRow = row_, beforeCol = col_;
  auto isSpace = [&](int r, int c) { return lines_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == U' '; };

  if (Matches(*key, keys.insertNewline)) {
    // The newline counts toward charLimit like any other code point.
    if (charLimit <= 0 || Length() < charLimit) Insert(U"\n");
  } else if (Matches(*key, keys.deleteCharacterBackward)) {
    if (col_ > 0) {
      line.erase(static_cast<std::size_t>(col_ - 1), 1);
      --col_;
    } else if (row_ > 0) {
      auto& previous = lines_[static_cast<std::size_t>(row_ - 1)];
      col_ = static_cast<int>(previous.size());
      previous += line;
      lines_.erase(lines_.begin() + row_);
      --row_;
    }
  } else if (Matches(*key, keys.deleteCharacterForward)) {
    if (col_ < length) {
      line.erase(static_cast<std::size_t>(col_), 1);
    } else if (row_ + 1 < LineCount()) {
      line += lines_[static_cast<std::size_t>(row_) + 1];
      lines_.erase(lines_.begin() + row_ + 1);
    }
  } else if (Matches(*key, keys.deleteWordBackward)) {
    // Skips spaces and then the word before them. In "foo bar  " with col_ 9, c stops at 7 and
    // then at 4, so [4,9) is erased.
    int c = col_;
    while (c > 0 && isSpace(row_, c - 1)) --c;
    while (c > 0 && !isSpace(row_, c - 1)) --c;
    line.erase(static_cast<std::size_t>(c), static_cast<std::size_t>(col_ - c));
    col_ = c;
  } else if (Matches(*key, keys.deleteAfterCursor)) {
    // Affects only the current logical line, never the lines after it.
    line.resize(static_cast<std::size_t>(col_));
  } else if (Matches(*key, keys.deleteBeforeCursor)) {
    line.erase(0, static_cast<std::size_t>(col_));
    col_ = 0;
  } else if (Matches(*key, keys.characterBackward)) {
    if (col_ > 0) {
      --col_;
    } else if (row_ > 0) {
      --row_;
      col_ = static_cast<int>(lines_[static_cast<std::size_t>(row_)].size());
    }
  } else if (Matches(*key, keys.characterForward)) {
    if (col_ < length) {
      ++col_;
    } else if (row_ + 1 < LineCount()) {
      ++row_;
      col_ = 0;
    }
  } else if (Matches(*key, keys.wordBackward)) {
    while (col_ > 0 && isSpace(row_, col_ - 1)) --col_;
    while (col_ > 0 && !isSpace(row_, col_ - 1)) --col_;
  } else if (Matches(*key, keys.wordForward)) {
    while (col_ < length && isSpace(row_, col_)) ++col_;
    while (col_ < length && !isSpace(row_, col_)) ++col_;
  } else if (Matches(*key, keys.lineNext)) {
    MoveVertically(1);
  } else if (Matches(*key, keys.linePrevious)) {
    MoveVertically(-1);
  } else if (Matches(*key, keys.lineStart)) {
    col_ = 0;
  } else if (Matches(*key, keys.lineEnd)) {
    col_ = length;
  } else if (Matches(*key, keys.inputBegin)) {
    row_ = col_ = 0;
  } else if (Matches(*key, keys.inputEnd)) {
    row_ = LineCount() - 1;
    col_ = static_cast<int>(lines_.back().size());
  } else if (key->kind == KeyKind::Runes && !key->alt) {
    Insert(SanitizeInput(key->text, key->paste));
  }
  // Cursor moves above do not scroll on their own, so scrolling happens once here for every key.
  ScrollToCursor();
  // Returns cursor.Reset() only when text or cursor position actually changed.
  if (lines_ != beforeLines || row_ != beforeRow || col_ != beforeCol) return cursor.Reset();
  return {};
}

std::string TextArea::View() const {
  const int textWidth = TextWidth();
  // Only the first segment of a logical line shows its number. Continuation rows get the same
  // width in blanks, so the text stays aligned.
  auto gutter = [&](int lineNumber, bool first) {
    std::string g = promptStyle.Render(prompt);
    if (showLineNumbers) {
      std::string n = first ? std::to_string(lineNumber + 1) : "";
      while (n.size() < 3) n.insert(n.begin(), ' ');
      g += lineNumberStyle.Render(n + " ");
    }
    return g;
  };
  // Fills the rest of the text width with styled spaces, so every row is the same width.
  auto pad = [&](int used) {
    return used < textWidth ? textStyle.Render(std::string(static_cast<std::size_t>(textWidth - used), ' ')) : "";
  };

  std::string out;
  // The placeholder appears only while the text is empty. Its first rune sits under the cursor
  // when focused, and the rows below it are blank.
  if (Length() == 0 && !placeholder.empty()) {
    std::string ph = TruncateCells(placeholder, textWidth);
    std::u32string runes = ToRunes(ph);
    for (int r = 0; r < height_; ++r) {
      if (r) out += '\n';
      out += gutter(r, r == 0);
      if (r == 0) {
        std::string first = runes.empty() ? " " : FromRunes(std::u32string_view(runes).substr(0, 1));
        out += Focused() ? cursor.Render(first, placeholderStyle) : placeholderStyle.Render(first);
        std::string rest = runes.size() > 1 ? FromRunes(std::u32string_view(runes).substr(1)) : "";
        out += placeholderStyle.Render(rest);
        // An empty placeholder still draws one cell under the cursor, so at least 1 cell is
        // counted as used.
        out += pad(std::max(StringWidth(ph), 1));
      } else {
        out += pad(0);
      }
    }
    return out;
  }

  // Draws height_ rows of the layout starting at top_. Rows past the layout's end get a blank
  // gutter and padding.
  auto layout = Layout();
  const int cursorSeg = CursorSegment(layout);
  for (int r = 0; r < height_; ++r) {
    if (r) out += '\n';
    int index = top_ + r;
    if (index >= static_cast<int>(layout.size())) {
      out += gutter(0, false) + pad(0);
      continue;
    }
    const auto& seg = layout[static_cast<std::size_t>(index)];
    const auto& line = lines_[static_cast<std::size_t>(seg.line)];
    bool first = index == 0 || layout[static_cast<std::size_t>(index) - 1].line != seg.line;
    out += gutter(seg.line, first);
    auto part = [&](int a, int b) {
      return std::u32string_view(line).substr(static_cast<std::size_t>(a),
                                              static_cast<std::size_t>(std::max(b - a, 0)));
    };
    int used = 0;
    // The cursor row is split before, at and after col_. A cursor at the segment's end draws an
    // extra space cell. This happens only on a line's last segment, and the extra empty segment
    // Layout adds after a full row gives that cell room.
    if (index == cursorSeg) {
      out += textStyle.Render(FromRunes(part(seg.start, col_)));
      used += RunesWidth(part(seg.start, col_));
      if (col_ < seg.end) {
        out += cursor.Render(FromRunes(part(col_, col_ + 1)), textStyle);
        out += textStyle.Render(FromRunes(part(col_ + 1, seg.end)));
        used += RunesWidth(part(col_, seg.end));
      } else {
        out += cursor.Render(" ", textStyle);
        used += 1;
      }
    } else {
      out += textStyle.Render(FromRunes(part(seg.start, seg.end)));
      used += RunesWidth(part(seg.start, seg.end));
    }
    out += pad(used);
  }
  return out;
}

}  // namespace zelvik::ui
