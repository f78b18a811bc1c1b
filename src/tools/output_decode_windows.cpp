// Console programs on Windows (a Russian console in particular) write code page 866
// when they do not write UTF-8.
#include "tools/output_decode.h"

namespace zelvik::tools {

std::string DecodeConsoleBytes(std::string_view bytes) { return DecodeCP866(bytes); }

}  // namespace zelvik::tools
