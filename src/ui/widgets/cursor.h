// The blinking text cursor of the editing widgets.
//
// A focused cursor blinks through tick commands; each blink cycle carries the cursor's id
// and a tag, so ticks of an older cycle (after typing, refocusing) are ignored and a
// cursor never blinks faster than its interval.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "ui/runtime/cmd.h"
#include "ui/style/style.h"

namespace zelvik::ui {

// Starts the blinking of whichever focused cursors receive it (a screen's initial command).
struct InitialBlinkMsg {};
Cmd Blink();

// One blink of the cursor `id`.
struct BlinkMsg {
  int id = 0;
  int tag = 0;
};

enum class CursorMode { Blink, Static, Hide };

class Cursor {
 public:
  Cursor();

  // Focus shows the cursor and (in blink mode) starts blinking.
  Cmd Focus();
  void Blur();
  bool Focused() const { return focused_; }

  // Handles InitialBlinkMsg and this cursor's BlinkMsg.
  Cmd Update(const Msg& msg);

  // After an edit: show the cursor solid and start the blink cycle afresh.
  Cmd Reset();

  void SetMode(CursorMode mode);
  CursorMode Mode() const { return mode_; }
  int Id() const { return id_; }
  // True when the block is drawn right now.
  bool Shown() const { return focused_ && mode_ != CursorMode::Hide && (mode_ == CursorMode::Static || on_); }

  // `character` (one cell of text, a space at the end of a line) under the cursor.
  std::string Render(std::string_view character, const Style& textStyle) const;

  Style style;  // drawn reversed on top of this
  std::chrono::milliseconds interval{530};

 private:
  Cmd Schedule();
  int id_;
  int tag_ = 0;
  bool focused_ = false;
  bool on_ = true;
  CursorMode mode_ = CursorMode::Blink;
};

}  // namespace zelvik::ui
