// Model: the interface every screen and the root implement. The runtime calls Init once,
// then Update for every message (always on its one loop thread), and View after updates
// to draw the frame. Update changes the model's own state and may return a command; View
// must not change state.
#pragma once

#include <string>

#include "ui/runtime/cmd.h"
#include "ui/runtime/msg.h"

namespace zelvik::ui {

class Model {
 public:
  virtual ~Model() = default;
  virtual Cmd Init() = 0;
  virtual Cmd Update(const Msg& msg) = 0;
  virtual std::string View() const = 0;
};

}  // namespace zelvik::ui
