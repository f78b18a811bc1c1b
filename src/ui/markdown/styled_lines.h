// Styled inline text and its wrapping: a paragraph is a list of runs (text in one style),
// turned into rows no wider than a width, each row carrying its own styling so it can be
// drawn, indented or boxed on its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/markdown/style_table.h"

namespace zelvik::markdown {

struct Run {
  std::string text;  // "\n" inside ends a row (a hard line break)
  TextStyle style;
};
using Inline = std::vector<Run>;

// `text` switched into `style` and back out (unchanged when the style is plain).
std::string Paint(const TextStyle& style, std::string_view text);

// The runs wrapped at `width` cells: hard breaks end rows, long lines break at spaces and
// inside a word only when it is wider than the row. Every row opens the styles still in
// force from the row before and resets at its end.
std::vector<std::string> WrapRuns(const Inline& runs, int width);

// Rows of styled text each re-opening the style left open by the row before and closed at
// their end, so a style broken across rows survives the break.
void CarryStyles(std::vector<std::string>& rows);

// `text` with tabs expanded to the next multiple of four columns.
std::string ExpandTabs(std::string_view text);

// `row` followed by spaces up to `width` cells.
std::string PadCells(std::string row, int width);

}  // namespace zelvik::markdown
