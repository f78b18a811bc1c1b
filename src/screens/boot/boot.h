// The boot splash: the logo for 0.9 seconds on the alternate screen, then the welcome menu.
#pragma once

#include "ui/runtime/model.h"

namespace zelvik::screens::boot {

struct splashDoneMsg {};

class Model : public ui::Model {
 public:
  ui::Cmd Init() override;
  ui::Cmd Update(const ui::Msg& msg) override;
  std::string View() const override;

  static constexpr auto SplashDuration = std::chrono::milliseconds(900);

 private:
  int width_ = 0;
  int height_ = 0;
};

// The five rows of the ZELVIK logo, each drawn in the logo style.
std::string Logo();

}  // namespace zelvik::screens::boot
