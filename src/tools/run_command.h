// run_command's time limit and the working directory it carries between calls.
#pragma once

#include <chrono>
#include <string>

#include "core/context.h"
#include "core/error.h"
#include "core/json.h"

namespace zelvik::tools {

// How long one command may run; then it and everything it started are ended, and the
// output collected so far is the result.
inline constexpr std::chrono::seconds kCommandTimeLimit{30};

// run_command with its own time limit instead of kCommandTimeLimit.
Result<std::string> RunCommandWithLimit(const Context& ctx, const Json& args, Clock::duration limit);

// The directory the last command ended in (empty before the first), shared by every chat
// of the process and never saved.
std::string ToolCwd();
void SetToolCwd(std::string dir);

}  // namespace zelvik::tools
