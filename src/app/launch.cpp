#include "app/launch.h"

#include "app/root.h"
#include "ui/runtime/program.h"

namespace zelvik::app {

int LaunchTUI(const std::string& hint, std::ostream& err) {
  RootModel root(hint, RootModel::StoredTheme());
  ui::Program program(root);
  if (auto e = program.Run()) {
    err << "ошибка запуска TUI: " << e.Message() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace zelvik::app
