// The key, paste and mouse decoder on any bytes, split anywhere: it never crashes, and a
// held tail is always given up by Flush.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ui/input/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t split = data[0] % (size);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  zelvik::ui::InputDecoder decoder;
  decoder.Feed(bytes.substr(0, split));
  decoder.Feed(bytes.substr(split));
  decoder.Flush();
  // A finished paste can always be ended and the decoder used again.
  decoder.Feed("\x1b[201~");
  decoder.Flush();
  if (decoder.Pending()) std::abort();
  return 0;
}
