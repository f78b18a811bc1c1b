// Wrapping styled runs on top of the UI library's width and wrap helpers.
#include "ui/markdown/styled_lines.h"

#include "ui/style/style.h"
#include "ui/style/width.h"
#include "ui/style/wrap.h"

namespace zelvik::markdown {

// An empty SGR (a profile without colour) also returns the bare text. Otherwise the trailing reset
// closes each painted piece, so one run's style never leaks into the next run.
std::string Paint(const TextStyle& style, std::string_view text) {
  if (text.empty() || style.Plain()) return std::string(text);
  std::string sgr = style.Sgr();
  if (sgr.empty()) return std::string(text);  // a colourless terminal
  std::string out;
  out.reserve(sgr.size() + text.size() + ui::kResetSgr.size());
  out += sgr;
  out += text;
  out += ui::kResetSgr;
  return out;
}

// `state` starts from the style still open from the previous row and gains every sequence found in
// this row. A reset clears it. Example: a row holding "\x1b[1mab" with no reset ends with state
// "\x1b[1m", so this row gets a reset appended and the next row gets "\x1b[1m" prepended.
void CarryStyles(std::vector<std::string>& rows) {
  std::string open;
  for (auto& row : rows) {
    std::string state = open;
    for (std::size_t i = row.find('\x1b'); i != std::string::npos; i = row.find('\x1b', i)) {
      const std::size_t length = ui::EscapeLength(row, i);
      std::string_view sequence(row.data() + i, length);
      if (sequence == ui::kResetSgr) {
        state.clear();
      } else {
        state.append(sequence);
      }
      i += length;
    }
    // The prefix is inserted only after the scan, because `state` already began from `open` and
    // would otherwise count it twice.
    if (!open.empty()) row.insert(0, open);
    if (!state.empty()) row += ui::kResetSgr;
    open = std::move(state);
  }
}

// Runs are painted into one line until a "\n", and flush wraps that line and carries styles across
// the resulting rows. Example: the run "a\nb" flushes "a" at the break and "b" at the final flush.
std::vector<std::string> WrapRuns(const Inline& runs, int width) {
  std::vector<std::string> rows;
  std::string line;
  auto flush = [&] {
    auto wrapped = ui::WrapLine(line, width);
    CarryStyles(wrapped);
    for (auto& row : wrapped) rows.push_back(std::move(row));
    line.clear();
  };
  for (const auto& run : runs) {
    std::size_t start = 0;
    while (true) {
      const auto end = run.text.find('\n', start);
      // With no newline, substr(start, npos) takes the rest of the run.
      line += Paint(run.style, std::string_view(run.text).substr(start, end == std::string::npos ? end : end - start));
      if (end == std::string::npos) break;
      flush();
      start = end + 1;
    }
  }
  flush();
  return rows;
}

std::string ExpandTabs(std::string_view text) {
  if (text.find('\t') == std::string_view::npos) return std::string(text);
  std::string out;
  int column = 0;
  for (char c : text) {
    if (c == '\t') {
      // Example: "ab\t" sits at column 2, so the tab adds 2 spaces to reach column 4; a tab
      // already at column 4 adds 4 spaces.
      const int spaces = 4 - column % 4;
      out.append(static_cast<std::size_t>(spaces), ' ');
      column += spaces;
    } else {
      out.push_back(c);
      if (c == '\n') {
        column = 0;
      } else if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) {
        ++column;  // close enough for tab stops: a character, not its cells
      }
    }
  }
  return out;
}

std::string PadCells(std::string row, int width) {
  const int shown = ui::StringWidth(row);
  // A row already as wide as `width`, or wider, is returned unchanged and never cut.
  if (shown < width) row.append(static_cast<std::size_t>(width - shown), ' ');
  return row;
}

}  // namespace zelvik::markdown
