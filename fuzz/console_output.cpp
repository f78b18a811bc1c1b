// Output of a command decoded for the model: console code pages, UTF-16, charsets and
// control stripping on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/output_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zelvik::tools::CleanOutput(bytes);
  zelvik::tools::DecodeConsoleBytes(bytes);
  zelvik::tools::DecodeUTF16LE(bytes);
  zelvik::tools::DecodeCP866(bytes);
  zelvik::tools::StripControls(bytes);
  for (const char* charset : {"windows-1251", "koi8-r", "iso-8859-1", "utf-8", "x-unknown"})
    zelvik::tools::DecodeCharset(bytes, charset);
  return 0;
}
