// Arranging rendered blocks: measuring them, joining them side by side or one above the
// other, and placing one inside a larger area.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/style/style.h"

namespace zelvik::ui {

// Widest line of a block, in cells.
int Width(std::string_view block);
// Number of lines of a block (an empty text is one line).
int Height(std::string_view block);

// Blocks side by side, as a rectangle: shorter blocks are padded with blank lines and
// placed at `position` (Top, Center, Bottom); every block keeps its own width.
std::string JoinHorizontal(Position position, const std::vector<std::string>& blocks);
// Blocks one above another; narrower lines are padded, aligned at `position` (Left,
// Center, Right).
std::string JoinVertical(Position position, const std::vector<std::string>& blocks);

// `block` placed in an area `width` × `height` at the given positions; the rest is
// spaces. An axis on which the block is already larger is left as it is.
std::string Place(int width, int height, Position horizontal, Position vertical, std::string_view block);
std::string PlaceHorizontal(int width, Position position, std::string_view block);
std::string PlaceVertical(int height, Position position, std::string_view block);

// The lines of a block, split at line breaks.
std::vector<std::string_view> Lines(std::string_view block);

}  // namespace zelvik::ui
