// Measuring, joining and placing blocks of styled text.
#include "ui/style/layout.h"

#include <algorithm>
#include <cmath>

#include "ui/style/width.h"

namespace zelvik::ui {
namespace {

// Share of `gap` that goes before the block; a middle position with an odd gap leans to
// the start.
int Before(int gap, Position position) {
  if (gap <= 0) return 0;
  // A position strictly between the ends floors its share: a gap of 5 at Center gives 2 before and
  // 3 after. The ends and out-of-range positions go through clamp and lround, so a position of 1
  // or more puts the whole gap before.
  if (position > 0 && position < 1) return static_cast<int>(std::floor(gap * position));
  return static_cast<int>(std::lround(gap * std::clamp(position, 0.0, 1.0)));
}

// A count of zero or less gives an empty string, so callers may pass differences that fall below
// zero.
std::string Spaces(int n) { return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : std::string(); }

}  // namespace

// The result always has at least one element: "" gives one empty line, and a trailing '\n' gives a
// final empty line. The views point into `block`, which must outlive them.
std::vector<std::string_view> Lines(std::string_view block) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    auto end = block.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(block.substr(start));
      return lines;
    }
    lines.push_back(block.substr(start, end - start));
    start = end + 1;
  }
}

int Width(std::string_view block) {
  int widest = 0;
  for (auto line : Lines(block)) widest = std::max(widest, StringWidth(line));
  return widest;
}

// Counts breaks plus one, so it agrees with the number of elements Lines returns.
int Height(std::string_view block) { return static_cast<int>(std::count(block.begin(), block.end(), '\n')) + 1; }

std::string JoinHorizontal(Position position, const std::vector<std::string>& blocks) {
  if (blocks.empty()) return "";
  std::vector<std::vector<std::string_view>> split;
  std::vector<std::vector<int>> lineWidths;
  std::vector<int> widths;
  std::size_t tallest = 0;
  // Each line is measured once here, and the results are reused for padding below. Each block is
  // padded to its own widest line, so its column stays rectangular.
  for (auto& b : blocks) {
    split.push_back(Lines(b));
    lineWidths.emplace_back();
    int widest = 0;
    for (auto line : split.back()) {
      lineWidths.back().push_back(StringWidth(line));
      widest = std::max(widest, lineWidths.back().back());
    }
    widths.push_back(widest);
    tallest = std::max(tallest, split.back().size());
  }
  std::vector<std::string> rows(tallest);
  for (std::size_t b = 0; b < split.size(); ++b) {
    int gap = static_cast<int>(tallest - split[b].size());
    // Blocks of 2 and 5 lines joined at Bottom give the short block a gap of 3, so rows 0..2 are
    // blank for it.
    int before = Before(gap, position);
    for (std::size_t r = 0; r < tallest; ++r) {
      // Maps output row r to the block's own line; rows outside the block get spaces of the
      // block's width.
      int index = static_cast<int>(r) - before;
      if (index < 0 || index >= static_cast<int>(split[b].size())) {
        rows[r] += Spaces(widths[b]);
        continue;
      }
      rows[r].append(split[b][static_cast<std::size_t>(index)]);
      rows[r] += Spaces(widths[b] - lineWidths[b][static_cast<std::size_t>(index)]);
    }
  }
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r) out += '\n';
    out += rows[r];
  }
  return out;
}

std::string JoinVertical(Position position, const std::vector<std::string>& blocks) {
  if (blocks.empty()) return "";
  std::vector<std::string_view> lines;
  for (auto& b : blocks)
    for (auto line : Lines(b)) lines.push_back(line);
  std::vector<int> widths;
  int widest = 0;
  for (auto line : lines) {
    widths.push_back(StringWidth(line));
    widest = std::max(widest, widths.back());
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    int gap = widest - widths[i];
    int before = Before(gap, position);
    out += Spaces(before);
    out.append(lines[i]);
    out += Spaces(gap - before);
  }
  return out;
}

std::string PlaceHorizontal(int width, Position position, std::string_view block) {
  auto lines = Lines(block);
  int widest = 0;
  std::vector<int> widths;
  for (auto line : lines) {
    widths.push_back(StringWidth(line));
    widest = std::max(widest, widths.back());
  }
  // A block at least as wide as the area comes back unchanged, without padding.
  if (widest >= width) return std::string(block);
  // The block moves as a whole; its own lines keep their alignment within it.
  int before = Before(width - widest, position);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += Spaces(before);
    out.append(lines[i]);
    // Right padding brings each line to the full area width, measured from that line's own width.
    out += Spaces(width - before - widths[i]);
  }
  return out;
}

std::string PlaceVertical(int height, Position position, std::string_view block) {
  int lines = Height(block);
  if (lines >= height) return std::string(block);
  int width = Width(block);
  // Blank lines are spaces as wide as the block. Height 5 with a 2-line block at Center gives a
  // gap of 3, with 1 line above and 2 below.
  int before = Before(height - lines, position);
  std::string blank = Spaces(width);
  std::string out;
  for (int i = 0; i < before; ++i) out += blank + "\n";
  out.append(block);
  for (int i = before + lines; i < height; ++i) out += "\n" + blank;
  return out;
}

std::string Place(int width, int height, Position horizontal, Position vertical, std::string_view block) {
  // Horizontal placement runs first, so the blank lines added vertically are already as wide as
  // the area.
  return PlaceVertical(height, vertical, PlaceHorizontal(width, horizontal, block));
}

}  // namespace zelvik::ui
