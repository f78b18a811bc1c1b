#include "app/launch.h"

namespace zelvik::app {

int LaunchTUI(const std::string& hint, std::ostream& err) {
  // The interactive screens are not part of this build yet.
  err << "zelvik: интерактивный режим ещё не собран в этой версии";
  if (!hint.empty()) err << " (подсказка: " << hint << ")";
  err << ".\nЗапустите 'zelvik --help' для справки.\n";
  return 0;
}

}  // namespace zelvik::app
