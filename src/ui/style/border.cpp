// The border character sets.
#include "ui/style/border.h"

namespace zelvik::ui {

// Each set holds eight strings: two horizontal edges, two vertical edges, then the four corners
// from top-left to bottom-right.
Border NormalBorder() { return {"─", "─", "│", "│", "┌", "┐", "└", "┘"}; }
Border RoundedBorder() { return {"─", "─", "│", "│", "╭", "╮", "╰", "╯"}; }
Border ThickBorder() { return {"━", "━", "┃", "┃", "┏", "┓", "┗", "┛"}; }
Border DoubleBorder() { return {"═", "═", "║", "║", "╔", "╗", "╚", "╝"}; }
// Spaces take the same cells as a visible border but draw nothing.
Border HiddenBorder() { return {" ", " ", " ", " ", " ", " ", " ", " "}; }

}  // namespace zelvik::ui
