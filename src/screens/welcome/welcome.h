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
  // `check` returns the banner text, or empty when there is no newer version; it runs in
  // the background. Without one the real registry check is used.
  Model(int width, int height, std::function<std::string()> check = nullptr);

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
  std::function<std::string()> check_;
};

// The update check used by default: the banner for a newer published version, or empty.
std::string CheckForUpdate();

}  // namespace zelvik::screens::welcome
