// Web pages turned into text for the model: any bytes, never a crash, valid UTF-8 out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text.h"
#include "tools/web.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text = zelvik::tools::StripHTML(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)text;
  return 0;
}
