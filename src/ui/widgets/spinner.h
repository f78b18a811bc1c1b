// Spinner: an animation of text frames advanced by its own tick messages.
//
// Tick() starts (or restarts) the animation; each SpinnerTickMsg for this spinner moves
// one frame and schedules the next after the interval. Ticks carry a tag, so starting
// the spinner twice does not make it spin twice as fast.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "ui/runtime/cmd.h"
#include "ui/runtime/msg.h"
#include "ui/style/style.h"

namespace zelvik::ui {

struct SpinnerFrames {
  std::vector<std::string> frames;
  std::chrono::milliseconds interval{100};
};

namespace spinners {
SpinnerFrames Line();     // | / - \ .
SpinnerFrames Dot();      // braille dots
SpinnerFrames MiniDot();  // small braille dots
SpinnerFrames Points();   // ∙∙∙ ●∙∙ ...
SpinnerFrames Pulse();    // █ ▓ ▒ ░
SpinnerFrames Meter();    // ▱▱▱ ▰▱▱ ...
SpinnerFrames Ellipsis();
}  // namespace spinners

struct SpinnerTickMsg {
  int id = 0;
  int tag = 0;
  TickClock::time_point time;
};

class Spinner {
 public:
  explicit Spinner(SpinnerFrames frames = spinners::Line());

  SpinnerFrames frames;
  Style style;

  // A command that delivers the first tick at once.
  Cmd Tick() const;
  // Advances on this spinner's current ticks and schedules the next one.
  Cmd Update(const Msg& msg);
  std::string View() const;

  int Id() const { return id_; }
  int Frame() const { return frame_; }

 private:
  int id_;
  int tag_ = 0;
  int frame_ = 0;
};

}  // namespace zelvik::ui
