// Viewport: a scrollable window onto text. The content is kept as lines and only the
// visible window is measured and drawn, so very long content (a whole conversation)
// costs little per frame.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/runtime/cmd.h"
#include "ui/runtime/msg.h"
#include "ui/style/style.h"
#include "ui/widgets/keys.h"

namespace zelvik::ui {

struct ViewportKeyMap {
  KeyBinding pageDown{"pgdown", " ", "f"};
  KeyBinding pageUp{"pgup", "b"};
  KeyBinding halfPageUp{"u", "ctrl+u"};
  KeyBinding halfPageDown{"d", "ctrl+d"};
  KeyBinding up{"up", "k"};
  KeyBinding down{"down", "j"};
  KeyBinding left{"left", "h"};
  KeyBinding right{"right", "l"};
};

class Viewport {
 public:
  Viewport() = default;
  Viewport(int width, int height) : width_(width), height_(height) {}

  void SetContent(std::string_view content);
  void SetLines(std::vector<std::string> lines);
  const std::vector<std::string>& LinesOfContent() const { return lines_; }

  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetWidth(int width) { width_ = width; }
  void SetHeight(int height);

  int YOffset() const { return y_; }
  void SetYOffset(int y);
  int XOffset() const { return x_; }
  void SetXOffset(int x);
  // Cells moved by one sideways step; 0 turns sideways scrolling off.
  int horizontalStep = 0;

  bool AtTop() const { return y_ <= 0; }
  bool AtBottom() const { return y_ >= MaxYOffset(); }
  double ScrollPercent() const;
  int TotalLineCount() const { return static_cast<int>(lines_.size()); }
  int VisibleLineCount() const;

  void LineDown(int n);
  void LineUp(int n);
  void PageDown() { LineDown(height_); }
  void PageUp() { LineUp(height_); }
  void HalfPageDown() { LineDown(height_ / 2); }
  void HalfPageUp() { LineUp(height_ / 2); }
  void GotoTop() { y_ = 0; }
  void GotoBottom() { y_ = MaxYOffset(); }
  void ScrollLeft(int n) { SetXOffset(x_ - n); }
  void ScrollRight(int n) { SetXOffset(x_ + n); }

  ViewportKeyMap keys;
  bool mouseWheelEnabled = true;
  int mouseWheelDelta = 3;
  Style style;  // drawn around the window (its frame is taken from width and height)

  // Scrolls on the bound keys and the mouse wheel.
  Cmd Update(const Msg& msg);
  // The visible window: exactly width × height cells (less the style's frame).
  std::string View() const;

 private:
  int MaxYOffset() const;
  int MaxXOffset() const;
  int InnerWidth() const { return std::max(width_ - style.HorizontalFrameSize(), 0); }
  int InnerHeight() const { return std::max(height_ - style.VerticalFrameSize(), 0); }

  std::vector<std::string> lines_;
  mutable int widestLine_ = -1;  // measured lazily, only for sideways scrolling
  int width_ = 0, height_ = 0;
  int y_ = 0, x_ = 0;
};

}  // namespace zelvik::ui
