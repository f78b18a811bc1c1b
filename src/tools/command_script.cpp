// The parts of a command script that do not depend on the system.
#include "tools/command_script.h"

#include <cstdio>
#include <utility>

namespace zelvik::tools {

CommandScript::CommandScript(CommandScript&& other) noexcept
    : path_(std::exchange(other.path_, {})), argv_(std::move(other.argv_)) {}

CommandScript& CommandScript::operator=(CommandScript&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) std::remove(path_.c_str());
    path_ = std::exchange(other.path_, {});
    argv_ = std::move(other.argv_);
  }
  return *this;
}

CommandScript::~CommandScript() {
  if (!path_.empty()) std::remove(path_.c_str());
}

}  // namespace zelvik::tools
