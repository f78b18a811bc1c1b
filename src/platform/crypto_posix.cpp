// SHA-256 and AES-256-GCM through OpenSSL's libcrypto, reached through a table of its
// functions filled the first time one is needed.
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>
#include <mutex>

#include "core/shared_library.h"
#include "platform/crypto.h"

namespace zelvik::platform::crypto {

namespace {

// Seals and opens AES-256-GCM boxes, and hashes with SHA-256, by calling libcrypto through a table
// of function pointers. Functions fills the table once per process on first use. After that it
// returns either the table or the stored load failure, so every entry point calls it before using
// a pointer. Context frees the cipher context on every return. A box is a 12-byte nonce, then
// ciphertext as long as the plaintext, then a 16-byte tag; Seal writes all three into one string
// and Open reads them back at the same offsets.
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

struct Api {
  decltype(&::SHA256) sha256;
  decltype(&::RAND_bytes) rand_bytes;
  decltype(&::EVP_aes_256_gcm) aes_256_gcm;
  decltype(&::EVP_CIPHER_CTX_new) ctx_new;
  decltype(&::EVP_CIPHER_CTX_free) ctx_free;
  decltype(&::EVP_CIPHER_CTX_ctrl) ctx_ctrl;
  decltype(&::EVP_EncryptInit_ex) encrypt_init;
  decltype(&::EVP_EncryptUpdate) encrypt_update;
  decltype(&::EVP_EncryptFinal_ex) encrypt_final;
  decltype(&::EVP_DecryptInit_ex) decrypt_init;
  decltype(&::EVP_DecryptUpdate) decrypt_update;
  decltype(&::EVP_DecryptFinal_ex) decrypt_final;
};

// The table, or the reason it could not be filled; loaded once per process.
Result<const Api*> Functions() {
  // These are static so the bound pointers and any failure outlast the call; call_once makes
  // concurrent first callers wait for a single load.
  static std::once_flag once;
  static Api api{};
  static Error failure;
  std::call_once(once, [] {
    auto library = SharedLibrary::Open({"libcrypto.so.3"});
    if (!library.ok()) {
      failure = library.error();
      return;
    }
    auto& lib = library.value();
    lib.Bind("SHA256", api.sha256);
    lib.Bind("RAND_bytes", api.rand_bytes);
    lib.Bind("EVP_aes_256_gcm", api.aes_256_gcm);
    lib.Bind("EVP_CIPHER_CTX_new", api.ctx_new);
    lib.Bind("EVP_CIPHER_CTX_free", api.ctx_free);
    lib.Bind("EVP_CIPHER_CTX_ctrl", api.ctx_ctrl);
    lib.Bind("EVP_EncryptInit_ex", api.encrypt_init);
    lib.Bind("EVP_EncryptUpdate", api.encrypt_update);
    lib.Bind("EVP_EncryptFinal_ex", api.encrypt_final);
    lib.Bind("EVP_DecryptInit_ex", api.decrypt_init);
    lib.Bind("EVP_DecryptUpdate", api.decrypt_update);
    lib.Bind("EVP_DecryptFinal_ex", api.decrypt_final);
    // If Missing() names any symbols, the whole table fails and its error lists them.
    if (!lib.Missing().empty()) failure = Error::New("load " + lib.Name() + ": " + lib.Missing() + " missing");
  });
  if (failure) return failure;
  return &api;
}

struct Context {
  const Api* api;
  EVP_CIPHER_CTX* ctx;
  // ctx_new may return null, so each caller checks ctx before using it.
  explicit Context(const Api* a) : api(a), ctx(a->ctx_new()) {}
  ~Context() {
    if (ctx != nullptr) api->ctx_free(ctx);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

Error CipherError(const char* step) { return Error::New(std::string("cipher: ") + step + " failed"); }

}  // namespace

Result<Digest> SHA256(std::string_view data) {
  auto api = Functions();
  if (!api.ok()) return api.error();
  Digest digest{};
  api.value()->sha256(Bytes(data), data.size(), digest.data());
  return digest;
}

Result<std::string> Seal(const Key& key, std::string_view plaintext) {
  auto loaded = Functions();
  if (!loaded.ok()) return loaded.error();
  const Api& api = *loaded.value();
  // The string is sized for the whole box: a 5-byte plaintext gives 12 + 5 + 16 = 33 bytes, with
  // the ciphertext at 12..16 and the tag at 17..32.
  std::string box(kNonceSize + plaintext.size() + kTagSize, '\0');
  if (api.rand_bytes(Bytes(box), kNonceSize) != 1) return Error::New("random nonce: generator failed");

  Context context(&api);
  int length = 0;
  // The cipher is chosen and the nonce length set before the key and nonce are given, so init is
  // called twice. The nonce is read from the box's first 12 bytes.
  if (context.ctx == nullptr || api.encrypt_init(context.ctx, api.aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      api.ctx_ctrl(context.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      api.encrypt_init(context.ctx, nullptr, nullptr, key.data(), Bytes(box)) != 1) {
    return CipherError("init");
  }
  unsigned char* out = Bytes(box) + kNonceSize;
  // Skipped for an empty plaintext, which leaves length at 0.
  if (!plaintext.empty() &&
      api.encrypt_update(context.ctx, out, &length, Bytes(plaintext), static_cast<int>(plaintext.size())) != 1) {
    return CipherError("encrypt");
  }
  int finalLength = 0;
  if (api.encrypt_final(context.ctx, out + length, &finalLength) != 1 ||
      api.ctx_ctrl(context.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, out + plaintext.size()) != 1) {
    return CipherError("encrypt");
  }
  return box;
}

Result<std::string> Open(const Key& key, std::string_view box) {
  // A box of 12 to 27 bytes has a nonce but no room for a tag, and it is reported the same way as
  // a wrong key.
  if (box.size() < static_cast<std::size_t>(kNonceSize)) return Error::New("ciphertext too short");
  if (box.size() < static_cast<std::size_t>(kNonceSize) + kTagSize) {
    return Error::New("cipher: message authentication failed");
  }
  auto loaded = Functions();
  if (!loaded.ok()) return loaded.error();
  const Api& api = *loaded.value();
  const std::string_view ciphertext = box.substr(kNonceSize, box.size() - kNonceSize - kTagSize);
  // Copied so that the non-const Bytes overload can give the writable pointer the control call
  // takes.
  std::string tag(box.substr(box.size() - kTagSize));
  std::string plaintext(ciphertext.size(), '\0');

  Context context(&api);
  int length = 0;
  if (context.ctx == nullptr || api.decrypt_init(context.ctx, api.aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      api.ctx_ctrl(context.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      api.decrypt_init(context.ctx, nullptr, nullptr, key.data(), Bytes(box)) != 1) {
    return CipherError("init");
  }
  if (!ciphertext.empty() && api.decrypt_update(context.ctx, Bytes(plaintext), &length, Bytes(ciphertext),
                                                static_cast<int>(ciphertext.size())) != 1) {
    return CipherError("decrypt");
  }
  int finalLength = 0;
  // The expected tag is set before the final step, and that step fails when the tag does not match
  // the key and the bytes.
  if (api.ctx_ctrl(context.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, Bytes(tag)) != 1 ||
      api.decrypt_final(context.ctx, Bytes(plaintext) + length, &finalLength) != 1) {
    return Error::New("cipher: message authentication failed");
  }
  return plaintext;
}

}  // namespace zelvik::platform::crypto
