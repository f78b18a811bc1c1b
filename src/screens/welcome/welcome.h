// The welcome screen: the main menu, the active theme's name and the update banner.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/runtime/model.h"

namespace zelvik::screens::welcome {

struct choice {
  std::string label;
  std::string desc;
  int next;
};

const std::vector<choice>& mainChoices();

struct updateMsg {
  std::string banner;
};

class Model : public ui::Model {
 public:
  // `version` is the running version shown under the menu; `check` returns the update
  // banner, or empty when there is no newer version, and runs in the background (none:
  // no check).
  Model(int width, int height, std::string version = {}, std::function<std::string()> check = nullptr);

  ui::Cmd Init() override;
  ui::Cmd Update(const ui::Msg& msg) override;
  std::string View() const override;

  int Cursor() const { return cursor_; }
  const std::string& Banner() const { return updateBanner_; }

 private:
  int cursor_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::string updateBanner_;
  std::string version_;
  std::function<std::string()> check_;
};

}  // namespace zelvik::screens::welcome
