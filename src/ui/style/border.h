// Box-drawing character sets for block borders.
#pragma once

#include <string>

namespace zelvik::ui {

struct Border {
  std::string top, bottom, left, right;
  std::string topLeft, topRight, bottomLeft, bottomRight;

  bool Empty() const { return top.empty() && left.empty() && right.empty() && bottom.empty(); }
};

// ┌─┐ light lines with square corners.
Border NormalBorder();
// ╭─╮ light lines with arc corners.
Border RoundedBorder();
// ┏━┓ heavy lines.
Border ThickBorder();
// ╔═╗ double lines.
Border DoubleBorder();
// Spaces: keeps the room of a border without drawing one.
Border HiddenBorder();

}  // namespace zelvik::ui
