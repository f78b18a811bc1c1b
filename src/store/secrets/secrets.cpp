// Set, Get and Delete over the vault and the credential store. Each operation's vault
// read-change-write runs under one process-wide lock; credential store calls run outside
// it, since they may take a while and need no lock of their own.
#include "store/secrets/secrets.h"

#include <mutex>

#include "core/base64.h"
#include "core/io_guard.h"
#include "core/text.h"
#include "store/secrets/vault.h"

namespace zelvik::store::secrets {

namespace {

constexpr const char* kTargetPrefix = "zelvik/";
constexpr const char* kCredentialUser = "zelvik";

std::mutex vaultMu;

std::mutex storeMu;
platform::CredentialStorePtr storeOverride;

std::string targetOf(const std::string& key) { return kTargetPrefix + key; }

// The helpers below expect vaultMu to be held.
Error vaultSetLocked(const std::string& target, const std::string& value) {
  auto derived = deriveKey();
  if (!derived.ok()) return derived.error();
  const Key& key = derived.value();
  auto loaded = loadVault(key);
  if (!loaded.ok()) return loaded.error();
  auto box = platform::crypto::Seal(key, value);
  if (!box.ok()) return Wrap(box.error(), "seal secret");
  loaded.value().data[target] = Base64Encode(box.value());
  return saveVault(key, loaded.value().data, loaded.value().unopenable);
}

Result<std::string> vaultGetLocked(const std::string& target) {
  auto derived = deriveKey();
  if (!derived.ok()) return derived.error();
  const Key& key = derived.value();
  auto loaded = loadVault(key);
  if (!loaded.ok()) return loaded.error();
  if (loaded.value().unopenable) return Error::New("open vault: cannot unseal or decode");
  auto it = loaded.value().data.find(target);
  if (it == loaded.value().data.end()) return ErrNotFound();
  std::string box;
  if (!Base64Decode(it->second, box)) return Error::New("decode secret: illegal base64 data", ErrorKind::InvalidInput);
  auto value = platform::crypto::Open(key, box);
  if (!value.ok()) return Wrap(value.error(), "open secret");
  return value;
}

Error vaultDeleteLocked(const std::string& target) {
  auto derived = deriveKey();
  if (!derived.ok()) return derived.error();
  const Key& key = derived.value();
  auto loaded = loadVault(key);
  if (!loaded.ok()) return loaded.error();
  loaded.value().data.erase(target);
  return saveVault(key, loaded.value().data, loaded.value().unopenable);
}

}  // namespace

Error ErrNotFound() { return Error::New("secret not found", ErrorKind::NotFound); }

platform::CredentialStorePtr CredentialStore() {
  std::lock_guard lock(storeMu);
  return storeOverride ? storeOverride : platform::SystemCredentialStore();
}

void SetCredentialStore(platform::CredentialStorePtr store) {
  std::lock_guard lock(storeMu);
  storeOverride = std::move(store);
}

Error Set(const std::string& key, const std::string& value) {
  AssertNotOnLoopThread("store::secrets::Set");
  const std::string target = targetOf(key);
  {
    std::lock_guard lock(vaultMu);
    if (Error err = vaultSetLocked(target, value)) return err;
  }
  // The keyring holds a copy; the vault, already written, is what counts.
  static_cast<void>(CredentialStore()->Set(target, kCredentialUser, value));
  return {};
}

Result<std::string> Get(const std::string& key) {
  AssertNotOnLoopThread("store::secrets::Get");
  const std::string target = targetOf(key);
  {
    std::lock_guard lock(vaultMu);
    auto found = vaultGetLocked(target);
    if (found.ok() && !text::TrimSpace(found.value).empty()) return found;
  }
  auto stored = CredentialStore()->Get(target);
  if (!stored.ok()) return ErrNotFound();
  std::string value(text::TrimSpace(stored.value));
  if (value.empty()) return ErrNotFound();
  {
    std::lock_guard lock(vaultMu);
    // A copy into the vault for the next start; the key found is answered either way.
    static_cast<void>(vaultSetLocked(target, value));
  }
  return value;
}

Error Delete(const std::string& key) {
  AssertNotOnLoopThread("store::secrets::Delete");
  const std::string target = targetOf(key);
  Error removed = CredentialStore()->Delete(target);
  if (removed && !removed.Is(ErrorKind::NotFound)) return Wrap(removed, "delete credential");
  std::lock_guard lock(vaultMu);
  return vaultDeleteLocked(target);
}

}  // namespace zelvik::store::secrets
