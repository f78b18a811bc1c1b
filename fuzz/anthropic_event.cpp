// An Anthropic-style stream event: any payload is decoded or skipped, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "providers/anthropiccompat/event.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  zelvik::providers::anthropiccompat::streamEvent event;
  const bool ok = zelvik::providers::anthropiccompat::DecodeEvent(
      std::string_view(reinterpret_cast<const char*>(data), size), event);
  if (!ok && event.hasError) std::abort();  // a refused payload reports no error of its own
  return 0;
}
