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

// The environment of a program kept away from the user's folders (`home`, its config folder
// `configHome`), with the session bus `bus` ("" for none), and every service address on a
// closed loopback port, so no test reaches a real host.
std::vector<std::pair<std::string, std::string>> OfflineEnv(const std::string& home, const std::string& configHome,
                                                            const std::string& bus = "");

}  // namespace zelvik::testing
