// SHA-256 and AES-256-GCM through the system's CNG (bcrypt.dll), which every supported
// Windows has: the program needs no cryptography library of its own there.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include "platform/crypto.h"

namespace zelvik::platform::crypto {

namespace {

// Seals and opens AES-256-GCM boxes, and hashes with SHA-256, through Windows CNG. It uses the
// same box layout as the POSIX side: a 12-byte nonce, the ciphertext, then a 16-byte tag.
// Algorithm and GCMKey wrap the provider and key handles so each return releases them. Each keeps
// its first failing status for the caller to check. ModeInfo points CNG at the nonce in the box
// and at the tag's place, which Seal fills and Open checks.
constexpr ULONG kNonceSize = 12;
constexpr ULONG kTagSize = 16;

// NTSTATUS values below zero are errors; zero and positive values count as success.
bool Succeeded(NTSTATUS status) { return status >= 0; }

Error CNGError(const char* step, NTSTATUS status) {
  // The status is printed as eight hex digits, so a status of -1 shows as 0xffffffff.
  return Error::New(std::string(step) + " failed (status 0x" + [status] {
    char buffer[9];
    snprintf(buffer, sizeof buffer, "%08lx", static_cast<unsigned long>(status));
    return std::string(buffer);
  }() + ")");
}

// An algorithm provider, closed when it goes.
struct Algorithm {
  BCRYPT_ALG_HANDLE handle = nullptr;
  NTSTATUS status = 0;
  explicit Algorithm(LPCWSTR name) { status = BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0); }
  ~Algorithm() {
    if (handle != nullptr) BCryptCloseAlgorithmProvider(handle, 0);
  }
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
};

// An AES-256 key in GCM mode, destroyed when it goes.
struct GCMKey {
  // Declared before the key handle, so the provider exists when the key is made. The destructor
  // body destroys the key before the member provider closes.
  Algorithm aes{BCRYPT_AES_ALGORITHM};
  BCRYPT_KEY_HANDLE handle = nullptr;
  NTSTATUS status = 0;
  explicit GCMKey(const Key& key) {
    status = aes.status;
    if (!Succeeded(status)) return;
    // The size of the wide literal counts its bytes, including the terminating null.
    status = BCryptSetProperty(aes.handle, BCRYPT_CHAINING_MODE,
                               reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                               sizeof(BCRYPT_CHAIN_MODE_GCM), 0);
    if (!Succeeded(status)) return;
    status = BCryptGenerateSymmetricKey(aes.handle, &handle, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                        static_cast<ULONG>(key.size()), 0);
  }
  ~GCMKey() {
    if (handle != nullptr) BCryptDestroyKey(handle);
  }
  GCMKey(const GCMKey&) = delete;
  GCMKey& operator=(const GCMKey&) = delete;
};

PUCHAR Bytes(std::string_view s) { return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data())); }
PUCHAR Bytes(std::string& s) { return reinterpret_cast<PUCHAR>(s.data()); }

// The nonce at the start of a box and the tag at `tag`.
BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO ModeInfo(std::string_view box, PUCHAR tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = Bytes(box);
  info.cbNonce = kNonceSize;
  info.pbTag = tag;
  info.cbTag = kTagSize;
  return info;
}

}  // namespace

Result<Digest> SHA256(std::string_view data) {
  Algorithm sha(BCRYPT_SHA256_ALGORITHM);
  if (!Succeeded(sha.status)) return CNGError("sha256: open", sha.status);
  BCRYPT_HASH_HANDLE hash = nullptr;
  NTSTATUS status = BCryptCreateHash(sha.handle, &hash, nullptr, 0, nullptr, 0, 0);
  if (!Succeeded(status)) return CNGError("sha256: create", status);
  Digest digest{};
  status = BCryptHashData(hash, Bytes(data), static_cast<ULONG>(data.size()), 0);
  if (Succeeded(status)) status = BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  // The hash object is destroyed whether the hashing and finishing steps succeed or fail.
  BCryptDestroyHash(hash);
  if (!Succeeded(status)) return CNGError("sha256: hash", status);
  return digest;
}

Result<std::string> RandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  // A count of 0 skips the generator and returns an empty string.
  if (count > 0 &&
      !Succeeded(BCryptGenRandom(nullptr, Bytes(bytes), static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return Error::New("random: generator failed");
  }
  return bytes;
}

Result<std::string> Seal(const Key& key, std::string_view plaintext) {
  std::string box(kNonceSize + plaintext.size() + kTagSize, '\0');
  if (!Succeeded(BCryptGenRandom(nullptr, Bytes(box), kNonceSize, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return Error::New("random nonce: generator failed");
  }
  GCMKey gcm(key);
  if (!Succeeded(gcm.status)) return Error::New("cipher: init failed");
  // The tag sits right after the ciphertext, and encryption writes it there.
  auto info = ModeInfo(box, Bytes(box) + kNonceSize + plaintext.size());
  ULONG written = 0;
  const NTSTATUS status =
      BCryptEncrypt(gcm.handle, Bytes(plaintext), static_cast<ULONG>(plaintext.size()), &info, nullptr, 0,
                    Bytes(box) + kNonceSize, static_cast<ULONG>(plaintext.size()), &written, 0);
  if (!Succeeded(status) || written != plaintext.size()) return Error::New("cipher: encrypt failed");
  return box;
}

Result<std::string> Open(const Key& key, std::string_view box) {
  if (box.size() < kNonceSize) return Error::New("ciphertext too short");
  // A box with a nonce but no room for a tag is reported the same way as a wrong key.
  if (box.size() < kNonceSize + kTagSize) return Error::New("cipher: message authentication failed");
  const std::string_view ciphertext = box.substr(kNonceSize, box.size() - kNonceSize - kTagSize);
  std::string plaintext(ciphertext.size(), '\0');
  GCMKey gcm(key);
  if (!Succeeded(gcm.status)) return Error::New("cipher: init failed");
  // The substring points into the caller's box, so the tag is read where it lies, without a copy.
  auto info = ModeInfo(box, Bytes(box.substr(box.size() - kTagSize)));
  ULONG written = 0;
  const NTSTATUS status =
      BCryptDecrypt(gcm.handle, Bytes(ciphertext), static_cast<ULONG>(ciphertext.size()), &info, nullptr, 0,
                    Bytes(plaintext), static_cast<ULONG>(plaintext.size()), &written, 0);
  // BCryptDecrypt fails when the tag does not match, and any failure here is reported as an
  // authentication failure.
  if (!Succeeded(status) || written != plaintext.size()) return Error::New("cipher: message authentication failed");
  return plaintext;
}

}  // namespace zelvik::platform::crypto
