// Set, Get and Delete over the vault and the credential store. Each operation's vault
// read-change-write runs under two locks: a process-wide mutex, then the vault's lock file
// shared with the program's other processes. Credential store calls for the secrets
// themselves run outside them, since they may take a while.
#include "store/secrets/secrets.h"

#include <mutex>

#include "core/base64.h"
#include "core/io_guard.h"
#include "core/text.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "store/secrets/vault.h"

namespace zelvik::store::secrets {

namespace {

constexpr const char* kTargetPrefix = "zelvik/";
constexpr const char* kCredentialUser = "zelvik";

std::mutex vaultMu;

std::mutex storeMu;
platform::CredentialStorePtr storeOverride;

std::string targetOf(const std::string& key) { return kTargetPrefix + key; }

// Both locks of the vault, held for its lifetime.
struct VaultLock {
  std::unique_lock<std::mutex> process{vaultMu};
  platform::FileLock file;

  // With `create`, a missing data folder is made; without it, a missing folder (so no
  // vault and nothing to guard) leaves the file lock untaken.
  Error Take(bool create) {
    const auto dir = vaultPath().parent_path();
    if (create) {
      if (Error err = platform::CreateDirs(dir, platform::FileAccess::OwnerOnly)) return Wrap(err, "lock vault");
    } else {
      std::error_code ec;
      if (!std::filesystem::is_directory(dir, ec)) return {};
    }
    auto held = platform::FileLock::Acquire(vaultPath());
    if (!held.ok()) return held.err;
    file = std::move(held.value);
    return {};
  }
};

// Opens the vault under its locks, runs `change` on it and saves it.
template <class Change>
Error modifyVault(Change change) {
  VaultLock lock;
  if (Error err = lock.Take(true)) return err;
  auto vault = openVault(*CredentialStore(), true);
  if (!vault.ok()) return vault.err;
  if (Error err = change(vault.value)) return err;
  return saveVault(vault.value.key, vault.value.data);
}

Error putSecret(OpenedVault& vault, const std::string& target, const std::string& value) {
  auto box = platform::crypto::Seal(vault.key, value);
  if (!box.ok()) return Wrap(box.err, "seal secret");
  vault.data[target] = Base64Encode(box.value);
  return {};
}

// The vault's value of `target`: NotFound when absent, the vault's own error when it
// cannot be read or opened.
Result<std::string> vaultGet(const std::string& target) {
  VaultLock lock;
  if (Error err = lock.Take(false)) return err;
  auto vault = openVault(*CredentialStore(), false);
  if (!vault.ok()) return vault.err;
  auto it = vault.value.data.find(target);
  if (it == vault.value.data.end()) return ErrNotFound();
  std::string box;
  if (!Base64Decode(it->second, box)) return Error::New("decode secret: illegal base64 data", ErrorKind::InvalidInput);
  auto value = platform::crypto::Open(vault.value.key, box);
  if (!value.ok()) return Wrap(value.err, "open secret");
  return value;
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
  if (Error err = modifyVault([&](OpenedVault& vault) { return putSecret(vault, target, value); })) {
    return Wrap(err, "save secret");
  }
  CredentialStore()->Set(target, kCredentialUser, value);
  return {};
}

Result<std::string> Get(const std::string& key) {
  AssertNotOnLoopThread("store::secrets::Get");
  const std::string target = targetOf(key);
  auto found = vaultGet(target);
  if (found.ok() && !text::TrimSpace(found.value).empty()) return found;
  // A vault that has no (or a blank) value opened fine; any other failure is the vault's.
  const bool vaultOpened = found.ok() || found.err.Is(ErrorKind::NotFound);
  auto stored = CredentialStore()->Get(target);
  std::string value = stored.ok() ? std::string(text::TrimSpace(stored.value)) : std::string();
  if (value.empty()) return vaultOpened ? ErrNotFound() : Wrap(found.err, "read secret");
  if (vaultOpened) (void)modifyVault([&](OpenedVault& vault) { return putSecret(vault, target, value); });
  return value;
}

Error Delete(const std::string& key) {
  AssertNotOnLoopThread("store::secrets::Delete");
  const std::string target = targetOf(key);
  {
    // A vault that cannot be changed stops the deletion before anything is removed.
    VaultLock lock;
    if (Error err = lock.Take(true)) return Wrap(err, "delete secret");
    if (auto vault = openVault(*CredentialStore(), false); !vault.ok()) return Wrap(vault.err, "delete secret");
  }
  Error removed = CredentialStore()->Delete(target);
  if (removed && !removed.Is(ErrorKind::NotFound)) return Wrap(removed, "delete credential");
  return Wrap(modifyVault([&](OpenedVault& vault) {
                vault.data.erase(target);
                return Error();
              }),
              "delete secret");
}

Result<std::filesystem::path> SetAsideUnopenableVault() {
  AssertNotOnLoopThread("store::secrets::SetAsideUnopenableVault");
  VaultLock lock;
  if (Error err = lock.Take(false)) return err;
  auto vault = openVault(*CredentialStore(), false);
  if (vault.ok()) {
    std::error_code ec;
    if (!std::filesystem::exists(vaultPath(), ec)) return Error::New("no vault to set aside", ErrorKind::NotFound);
    return Error::New("the vault opens: nothing set aside");
  }
  if (!IsVaultUnopenable(vault.err)) return vault.err;
  return platform::SetAside(vaultPath());
}

}  // namespace zelvik::store::secrets
