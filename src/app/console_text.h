// Text from outside (service errors, model names, account details) printed by the console
// commands. A terminal acts on escape sequences and control characters wherever they are
// printed, so such text goes through the display sanitiser first, and onto one line.
#pragma once

#include <string>
#include <string_view>

namespace zelvik::app {

std::string ConsoleText(std::string_view text);

}  // namespace zelvik::app
