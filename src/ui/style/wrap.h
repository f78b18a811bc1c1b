// The one word wrapper: one ANSI-styled line to a width in cells, at spaces where possible,
// inside a word only when the word alone is wider than the width.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvik::ui {

// Greedy wrapping of one line without line breaks at `width` cells (below 1 counts as 1):
// at the last space that fits, inside a word only when it alone is too wide. Returns byte
// ranges [start, end) of `line`; the run of spaces at a break belongs to neither row (the
// last range is the unfinished row, empty when the line ends in such a run). Escape
// sequences take no cells and stay with the text around them. Callers that wrap text as
// it grows use the ranges to know where the unfinished row starts.
std::vector<std::pair<std::size_t, std::size_t>> WrapRanges(std::string_view line, int width);

// The rows `line` (no line breaks) occupies at `width` cells: WrapRanges cut out, the
// spaces at breaks dropped, never an empty row at the end. A width below 1 returns the
// line unchanged.
std::vector<std::string> WrapLine(std::string_view line, int width);

// Every line of `text` wrapped, joined again with line breaks.
std::string Wrap(std::string_view text, int width);

// `pieces` joined by `separator` on rows of at most `width` cells, a row ending only
// between two pieces (a piece wider than the width has a row of its own). For lines of
// key hints, which must keep their last hint at any width. A width below 1 keeps one row.
std::string JoinPieces(const std::vector<std::string>& pieces, std::string_view separator, int width);

}  // namespace zelvik::ui
