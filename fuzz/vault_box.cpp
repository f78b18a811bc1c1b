// The sealed box of the secrets vault: opening any bytes fails cleanly or gives text, and
// whatever is sealed opens to exactly itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/secrets/crypto.h"

namespace secrets = zelvik::store::secrets;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const secrets::Key key = secrets::SHA256("fuzz key");
  secrets::Open(key, bytes);
  secrets::Base64Decode(bytes);
  auto sealed = secrets::Seal(key, bytes);
  if (!sealed.ok()) std::abort();
  auto opened = secrets::Open(key, sealed.value);
  if (!opened.ok() || opened.value != bytes) std::abort();
  return 0;
}
