// The sealed box of the secrets vault: opening any bytes fails cleanly or gives text, and
// whatever is sealed opens to exactly itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base64.h"
#include "platform/crypto.h"

namespace crypto = zelvik::platform::crypto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const crypto::Key key = crypto::SHA256("fuzz key").value;
  crypto::Open(key, bytes);
  std::string decoded;
  zelvik::Base64Decode(bytes, decoded);
  auto sealed = crypto::Seal(key, bytes);
  if (!sealed.ok()) std::abort();
  auto opened = crypto::Open(key, sealed.value);
  if (!opened.ok() || opened.value != bytes) std::abort();
  return 0;
}
