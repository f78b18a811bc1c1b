// What both systems' implementations share.
#include "platform/crypto.h"

namespace zelvik::platform::crypto {

// Turns the SHA-256 digest into lower-case hex, the high half of each byte first: 0x3A becomes
// "3a", so 32 bytes give 64 characters.
Result<std::string> SHA256Hex(std::string_view data) {
  auto digest = SHA256(data);
  if (!digest.ok()) return digest.error();
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.value().size() * 2);
  for (std::uint8_t byte : digest.value()) {
    hex += digits[byte >> 4];
    hex += digits[byte & 0x0F];
  }
  return hex;
}

}  // namespace zelvik::platform::crypto
