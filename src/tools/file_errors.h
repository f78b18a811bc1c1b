// File-system failures of the tools, worded like the system's own messages
// ("open notes.txt: no such file or directory") so the model can act on them.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "core/error.h"

namespace zelvik::tools {

Error FileError(std::string_view operation, std::string_view path, const std::error_code& ec);

}  // namespace zelvik::tools
