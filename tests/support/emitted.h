// What a screen under the headless driver handed on: the last message of a type among
// those delivered after its commands ran.
#pragma once

#include <optional>

#include "ui/runtime/headless.h"

namespace zelvik::testing {

template <class T>
std::optional<T> LastEmitted(ui::Headless& h) {
  h.RunTasks();
  for (auto it = h.Delivered().rbegin(); it != h.Delivered().rend(); ++it) {
    if (auto* msg = it->template As<T>()) return *msg;
  }
  return std::nullopt;
}

template <class T>
int CountEmitted(ui::Headless& h) {
  h.RunTasks();
  int n = 0;
  for (const auto& m : h.Delivered()) n += m.template Is<T>() ? 1 : 0;
  return n;
}

}  // namespace zelvik::testing
