// A stand-in for a screen that is not part of this build yet: it shows the screen's name
// and goes back on Esc, so every route of the root can already be followed.
#pragma once

#include <string>

#include "ui/runtime/model.h"

namespace zelvik::screens::placeholder {

class Model : public ui::Model {
 public:
  Model(int screen, int width, int height, int back);
  ui::Cmd Init() override { return {}; }
  ui::Cmd Update(const ui::Msg& msg) override;
  std::string View() const override;

  int Screen() const { return screen_; }
  int Back() const { return back_; }

 private:
  int screen_;
  int width_;
  int height_;
  int back_;
};

}  // namespace zelvik::screens::placeholder
