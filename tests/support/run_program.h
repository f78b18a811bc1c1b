// Runs a program as a real child process for end-to-end tests of the command line,
// capturing its standard output and error separately.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zelvik::testing {

struct ProgramResult {
  std::string out;
  std::string err;
  int exitCode = -1;
};

// Runs `argv` with `env` added to the environment, stdin from /dev/null, and waits.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env = {});

// Runs the zelvik binary of this build with `args`.
ProgramResult RunZelvik(const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& env = {});

}  // namespace zelvik::testing
