// The few cryptographic primitives the program needs: SHA-256 (the vault's key, release
// checksums), sealed boxes with AES-256-GCM (the vault) and random bytes (nonces, secrets
// the program makes up itself). POSIX systems use OpenSSL's
// libcrypto, opened the first time one of these is called, so a run that never touches the
// vault or a download never maps it; Windows uses the system's CNG.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zelvik::platform::crypto {

using Digest = std::array<std::uint8_t, 32>;
using Key = Digest;

// Fails only when the cryptography library cannot be loaded.
Result<Digest> SHA256(std::string_view data);

// Lower-case hexadecimal of SHA256(data).
Result<std::string> SHA256Hex(std::string_view data);

// `count` bytes from the system's cryptographic random source.
Result<std::string> RandomBytes(std::size_t count);

// nonce || ciphertext || tag: a fresh 12-byte nonce from the system's random source and the
// 16-byte authentication tag.
Result<std::string> Seal(const Key& key, std::string_view plaintext);

// The plaintext of a box; "ciphertext too short" for a box shorter than its nonce, and
// "cipher: message authentication failed" when the key or the bytes are wrong.
Result<std::string> Open(const Key& key, std::string_view box);

}  // namespace zelvik::platform::crypto
