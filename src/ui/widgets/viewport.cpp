// Scrolling window over lines of text.
#include "ui/widgets/viewport.h"

#include <algorithm>

#include "ui/runtime/events.h"
#include "ui/style/layout.h"
#include "ui/style/width.h"

namespace zelvik::ui {

// Stores content as lines, with a vertical offset y_ in lines and a horizontal offset x_ in cells.
// SetYOffset and SetXOffset clamp every scroll to [0, MaxYOffset] and [0, MaxXOffset]; GotoTop and
// GotoBottom assign y_ directly. SetContent splits the text and drops each line's trailing '\r'
// before handing the lines to SetLines. SetLines clears the cached widest-line width, so
// MaxXOffset measures all lines again only when sideways scrolling first needs it. Update turns
// bound keys and wheel events into these scroll calls. View draws InnerHeight rows padded to
// InnerWidth cells and renders them through style.
void Viewport::SetContent(std::string_view content) {
  std::vector<std::string> lines;
  for (auto line : Lines(content)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
  }
  SetLines(std::move(lines));
}

void Viewport::SetLines(std::vector<std::string> lines) {
  lines_ = std::move(lines);
  widestLine_ = -1;
  // Keep the position, unless the content shrank below it.
  if (y_ > MaxYOffset()) GotoBottom();
}

void Viewport::SetHeight(int height) {
  height_ = height;
  if (y_ > MaxYOffset()) GotoBottom();
}

// For example, 100 lines in an inner height of 20 give a maximum offset of 80. Content shorter
// than the window gives 0.
int Viewport::MaxYOffset() const { return std::max(TotalLineCount() - InnerHeight(), 0); }

int Viewport::MaxXOffset() const {
  if (widestLine_ < 0) {
    widestLine_ = 0;
    for (const auto& l : lines_) widestLine_ = std::max(widestLine_, StringWidth(l));
  }
  return std::max(widestLine_ - InnerWidth(), 0);
}

void Viewport::SetYOffset(int y) { y_ = std::clamp(y, 0, MaxYOffset()); }
void Viewport::SetXOffset(int x) { x_ = std::clamp(x, 0, MaxXOffset()); }

void Viewport::LineDown(int n) { SetYOffset(y_ + std::max(n, 0)); }
void Viewport::LineUp(int n) { SetYOffset(y_ - std::max(n, 0)); }

// Near the bottom, fewer lines than the height remain. For example, 25 lines at offset 20 with
// height 10 give 5.
int Viewport::VisibleLineCount() const { return std::min(InnerHeight(), std::max(TotalLineCount() - y_, 0)); }

double Viewport::ScrollPercent() const {
  int max = MaxYOffset();
  // Content that fits the window counts as fully scrolled.
  if (max <= 0) return 1.0;
  return std::clamp(static_cast<double>(y_) / max, 0.0, 1.0);
}

Cmd Viewport::Update(const Msg& msg) {
  if (auto* key = msg.As<KeyMsg>()) {
    if (Matches(*key, keys.pageDown))
      PageDown();
    else if (Matches(*key, keys.pageUp))
      PageUp();
    else if (Matches(*key, keys.halfPageDown))
      HalfPageDown();
    else if (Matches(*key, keys.halfPageUp))
      HalfPageUp();
    else if (Matches(*key, keys.down))
      LineDown(1);
    else if (Matches(*key, keys.up))
      LineUp(1);
    else if (horizontalStep > 0 && Matches(*key, keys.left))
      ScrollLeft(horizontalStep);
    else if (horizontalStep > 0 && Matches(*key, keys.right))
      ScrollRight(horizontalStep);
    return {};
  }
  // Wheel steps move mouseWheelDelta lines. Sideways wheel events act only when horizontalStep is
  // positive.
  if (auto* mouse = msg.As<MouseMsg>(); mouse && mouseWheelEnabled) {
    if (mouse->action == MouseAction::WheelDown) LineDown(mouseWheelDelta);
    if (mouse->action == MouseAction::WheelUp) LineUp(mouseWheelDelta);
    if (horizontalStep > 0 && mouse->action == MouseAction::WheelRight) ScrollRight(horizontalStep);
    if (horizontalStep > 0 && mouse->action == MouseAction::WheelLeft) ScrollLeft(horizontalStep);
  }
  return {};
}

std::string Viewport::View() const {
  const int w = InnerWidth(), h = InnerHeight();
  std::string out;
  const std::string blank(static_cast<std::size_t>(std::max(w, 0)), ' ');
  for (int row = 0; row < h; ++row) {
    if (row) out += '\n';
    int index = y_ + row;
    if (index >= TotalLineCount()) {
      out += blank;
      continue;
    }
    const std::string& line = lines_[static_cast<std::size_t>(index)];
    // Cutting stops measuring at the right edge, so long lines cost only what shows.
    std::string visible = CutCells(line, x_, x_ + w);
    int used = StringWidth(visible);
    out += visible;
    // Pads by cells rather than bytes, so wide runes still give rows of exactly w cells.
    if (used < w) out.append(static_cast<std::size_t>(w - used), ' ');
  }
  return style.Render(out);
}

}  // namespace zelvik::ui
