#include "app/launch.h"

#include "app/root.h"
#include "core/task_pool.h"
#include "store/cleanup.h"
#include "ui/runtime/program.h"

namespace zelvik::app {

int LaunchTUI(const std::string& hint, std::ostream& err) {
  // Half-written files of a run that was killed; off the start-up path.
  TaskPool::Shared().Submit([] { store::RemoveStaleTemporaries(); });
  RootModel root(hint, RootModel::StoredTheme());
  ui::Program program(root);
  if (auto e = program.Run()) {
    err << "ошибка запуска TUI: " << e.Message() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace zelvik::app
