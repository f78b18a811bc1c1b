// Sealed boxes and Base64 on top of OpenSSL's EVP interface.
#include "store/secrets/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

namespace zelvik::store::secrets {

namespace {

// The nonce is generated fresh per sealed box and stored as its first bytes.
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// OpenSSL takes unsigned byte pointers. These only reinterpret the string's storage, without
// copying.
const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

Error CipherError(const char* step) { return Error::New(std::string("cipher: ") + step + " failed"); }

}  // namespace

// The qualified call reaches OpenSSL's one-shot SHA256 rather than this function, writing the
// digest straight into the returned key.
Key SHA256(std::string_view data) {
  Key digest{};
  ::SHA256(Bytes(data), data.size(), digest.data());
  return digest;
}

Result<std::string> Seal(const Key& key, std::string_view plaintext) {
  // Box layout: nonce, then ciphertext of the plaintext's exact length (GCM adds no padding), then
  // the tag. A 5-byte plaintext gives 12 + 5 + 16 = 33 bytes.
  std::string box(kNonceSize + plaintext.size() + kTagSize, '\0');
  if (RAND_bytes(Bytes(box), kNonceSize) != 1) return Error::New("random nonce: generator failed");

  CipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  // The cipher is chosen first and the nonce length set before the key and nonce are supplied. The
  // nonce is read from the box's first bytes, just filled by RAND_bytes.
  if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), Bytes(box)) != 1) {
    return CipherError("init");
  }
  unsigned char* out = Bytes(box) + kNonceSize;
  // An empty plaintext skips the update step. The final step and tag still run, so sealing empty
  // text gives a 28-byte box.
  if (!plaintext.empty() &&
      EVP_EncryptUpdate(context.get(), out, &length, Bytes(plaintext), static_cast<int>(plaintext.size())) != 1) {
    return CipherError("encrypt");
  }
  int finalLength = 0;
  if (EVP_EncryptFinal_ex(context.get(), out + length, &finalLength) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + plaintext.size()) != 1) {
    return CipherError("encrypt");
  }
  return box;
}

Result<std::string> Open(const Key& key, std::string_view box) {
  // Fewer bytes than a nonce is reported as too short. A box holding a nonce but no full tag is
  // reported as an authentication failure.
  if (box.size() < static_cast<std::size_t>(kNonceSize)) return Error::New("ciphertext too short");
  if (box.size() < static_cast<std::size_t>(kNonceSize + kTagSize)) {
    return Error::New("cipher: message authentication failed");
  }
  const std::string_view ciphertext = box.substr(kNonceSize, box.size() - kNonceSize - kTagSize);
  // The tag is copied into a mutable string because the control call that sets it takes a
  // non-const pointer.
  std::string tag(box.substr(box.size() - kTagSize));
  std::string plaintext(ciphertext.size(), '\0');

  CipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), Bytes(box)) != 1) {
    return CipherError("init");
  }
  if (!ciphertext.empty() && EVP_DecryptUpdate(context.get(), Bytes(plaintext), &length, Bytes(ciphertext),
                                               static_cast<int>(ciphertext.size())) != 1) {
    return CipherError("decrypt");
  }
  int finalLength = 0;
  // The expected tag must be set before the final step. The final step fails on any mismatch of
  // key, nonce, ciphertext or tag, and that is reported as an authentication failure.
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, Bytes(tag)) != 1 ||
      EVP_DecryptFinal_ex(context.get(), Bytes(plaintext) + length, &finalLength) != 1) {
    return Error::New("cipher: message authentication failed");
  }
  return plaintext;
}

std::string Base64Encode(std::string_view data) {
  // Four characters per three bytes, rounded up, plus one for the terminating NUL that
  // EVP_EncodeBlock writes. For 5 bytes that is 4 * 2 + 1 = 9, and the resize trims the result to
  // 8.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(Bytes(out), Bytes(data), static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  auto invalid = [] { return Error::New("illegal base64 data", ErrorKind::InvalidInput); };
  // Only padded Base64 is accepted: the length must be a multiple of four.
  if (text.size() % 4 != 0) return invalid();
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool alphabet =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    // "=" counts as padding only in the last two positions. Any character after a padding "=", or
    // "=" earlier in the text, is refused.
    if (c == '=' && i + 2 >= text.size()) {
      ++padding;
    } else if (!alphabet || padding > 0) {
      return invalid();
    }
  }
  if (text.empty()) return std::string();
  // An output of three bytes per four characters is enough. For example, 8 characters ending in
  // one "=" give 6 decoded bytes, and removing the padding leaves 5.
  std::string out(text.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(Bytes(out), Bytes(text), static_cast<int>(text.size()));
  if (length < 0) return invalid();
  // EVP_DecodeBlock counts the bytes that the padding stands for as zeros.
  out.resize(static_cast<std::size_t>(length) - padding);
  return out;
}

}  // namespace zelvik::store::secrets
