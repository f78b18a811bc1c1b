// Tool-call arguments laid out for the permission dialog: any text, any nesting.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "screens/chat/tool_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  zelvik::screens::chat::prettyArgs(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
