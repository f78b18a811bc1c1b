// `zelvik dust login|logout|status`.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zelvik::app {

int RunDustCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace zelvik::app
