// Renderer: turns successive frames (view strings) into the bytes that update a terminal.
// It remembers what it drew last and rewrites only lines that changed; lines are cut to
// the terminal's width (so nothing wraps) and the frame to its height; after a resize, or
// when asked, the whole screen is repainted. Each update is wrapped in the synchronized-
// output mode (DEC 2026) so terminals that support it show it at once, without tearing.
//
// The renderer only produces bytes; the caller writes them (in one write).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelvik::ui {

class Renderer {
 public:
  struct Options {
    bool synchronizedOutput = true;
  };
  Renderer() = default;
  explicit Renderer(Options options) : options_(options) {}

  // The terminal's size; a change forces a full repaint on the next frame.
  void Resize(int width, int height);
  // The next frame is drawn in full (after the screen was disturbed).
  void Invalidate();

  // Bytes that bring the screen from the last frame to `view`; empty when nothing
  // changed.
  std::string Frame(std::string_view view);

  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  Options options_;
  int width_ = 0, height_ = 0;
  bool repaint_ = true;
  std::vector<std::string> shown_;  // the lines of the last frame, as given
};

}  // namespace zelvik::ui
