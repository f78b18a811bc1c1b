// Wrapping of one ANSI-styled line to a width in cells: at spaces where possible, inside
// a word only when the word alone is wider than the width.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelvik::ui {

// The rows `line` (no line breaks) occupies at `width` cells. Spaces at which a row was
// broken are dropped; escape sequences stay with the text they precede. A width below 1
// returns the line unchanged.
std::vector<std::string> WrapLine(std::string_view line, int width);

// Every line of `text` wrapped, joined again with line breaks.
std::string Wrap(std::string_view text, int width);

}  // namespace zelvik::ui
