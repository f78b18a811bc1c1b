// The script run_command runs: the user's command followed by a line that prints the
// marker "ZELVIK_CWD:" and the shell's final location, so that a "cd" carries over to the
// next call. The script file lives only as long as this object.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace zelvik::tools {

inline constexpr std::string_view kCwdMarker = "ZELVIK_CWD:";

class CommandScript {
 public:
  // Writes the script for `command` to a new private temporary file. Failure: "mktemp: ...".
  static Result<CommandScript> Create(std::string_view command);

  CommandScript() = default;
  CommandScript(CommandScript&& other) noexcept;
  CommandScript& operator=(CommandScript&& other) noexcept;
  CommandScript(const CommandScript&) = delete;
  CommandScript& operator=(const CommandScript&) = delete;
  ~CommandScript();

  const std::string& Path() const { return path_; }
  // The program and arguments that run the script.
  const std::vector<std::string>& Argv() const { return argv_; }

 private:
  std::string path_;
  std::vector<std::string> argv_;
};

}  // namespace zelvik::tools
