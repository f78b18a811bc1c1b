// The vault's cryptography: SHA-256 for the key, AES-256-GCM sealed boxes (a fresh
// 12-byte nonce from the system's random source, then the ciphertext with its 16-byte tag)
// and standard Base64 with padding.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zelvik::store::secrets {

using Key = std::array<std::uint8_t, 32>;

Key SHA256(std::string_view data);

// nonce || ciphertext || tag.
Result<std::string> Seal(const Key& key, std::string_view plaintext);

// The plaintext of a box; "ciphertext too short" for a box shorter than its nonce, and
// "cipher: message authentication failed" when the key or the bytes are wrong.
Result<std::string> Open(const Key& key, std::string_view box);

std::string Base64Encode(std::string_view data);
// InvalidInput for text that is not padded standard Base64.
Result<std::string> Base64Decode(std::string_view text);

}  // namespace zelvik::store::secrets
