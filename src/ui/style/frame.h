// Fitting a whole frame to the terminal: whatever a screen draws, the frame handed to the
// terminal is never wider or taller than it, so the terminal never wraps or scrolls it.
#pragma once

#include <string>
#include <string_view>

namespace zelvik::ui {

// `frame` with every line cut to `width` cells and the lines past `height` dropped; a
// size of 0 or less leaves that axis as it is.
std::string FitFrame(std::string_view frame, int width, int height);

}  // namespace zelvik::ui
