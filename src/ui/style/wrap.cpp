// Word wrapping over grapheme clusters, ignoring escape sequences for width.
#include "ui/style/wrap.h"

#include <algorithm>

#include "ui/style/width.h"

namespace zelvik::ui {

std::vector<std::pair<std::size_t, std::size_t>> WrapRanges(std::string_view line, int width) {
  constexpr auto none = std::string_view::npos;
  std::vector<std::pair<std::size_t, std::size_t>> rows;
  width = std::max(width, 1);
  std::size_t rowStart = 0, pos = 0;
  // The last run of spaces inside the current row: where it can be broken.
  std::size_t gapStart = none, gapEnd = none;
  int rowWidth = 0, widthThroughGap = 0;
  while (pos < line.size()) {
    if (line[pos] == ' ') {
      if (rowWidth + 1 > width && rowWidth > 0) {
        // A space that does not fit ends the row; the whole run of spaces is dropped.
        rows.emplace_back(rowStart, pos);
        while (pos < line.size() && line[pos] == ' ') ++pos;
        rowStart = pos;
        rowWidth = 0;
        gapStart = none;
        continue;
      }
      if (gapEnd != pos) gapStart = pos;
      ++rowWidth;
      gapEnd = ++pos;
      widthThroughGap = rowWidth;
      continue;
    }
    int w = 0;
    std::size_t len = NextPiece(line, pos, w);
    if (len == 0) len = 1;
    if (w < 0) w = 0;
    if (rowWidth + w > width && rowWidth > 0) {
      // Leading spaces (indentation) are no place to break: that would leave an empty row.
      if (gapStart != none && gapStart > rowStart) {
        rows.emplace_back(rowStart, gapStart);
        rowStart = gapEnd;
        rowWidth -= widthThroughGap;
      }
      gapStart = none;
      if (rowWidth + w > width && rowWidth > 0) {
        rows.emplace_back(rowStart, pos);
        rowStart = pos;
        rowWidth = 0;
      }
    }
    rowWidth += w;
    pos += len;
  }
  rows.emplace_back(rowStart, line.size());
  return rows;
}

std::vector<std::string> WrapLine(std::string_view line, int width) {
  if (width < 1) return {std::string(line)};
  auto ranges = WrapRanges(line, width);
  // Spaces dropped at the end leave an empty last range, which is no row.
  if (ranges.size() > 1 && ranges.back().first == line.size()) ranges.pop_back();
  std::vector<std::string> rows;
  rows.reserve(ranges.size());
  for (auto [start, end] : ranges) rows.emplace_back(line.substr(start, end - start));
  return rows;
}

std::string Wrap(std::string_view text, int width) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    auto rows = WrapLine(line, width);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i) out += '\n';
      out += rows[i];
    }
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::string JoinPieces(const std::vector<std::string>& pieces, std::string_view separator, int width) {
  const int gap = StringWidth(separator);
  std::string out;
  int rowWidth = -1;  // -1: the row is empty
  for (const auto& piece : pieces) {
    const int w = StringWidth(piece);
    if (rowWidth < 0) {
      out += piece;
      rowWidth = w;
    } else if (width < 1 || rowWidth + gap + w <= width) {
      out.append(separator).append(piece);
      rowWidth += gap + w;
    } else {
      out += "\n" + piece;
      rowWidth = w;
    }
  }
  return out;
}

}  // namespace zelvik::ui
