// Reading and writing the vault file.
#include "store/secrets/vault.h"

#include <mutex>

#include "core/json.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/identity.h"
#include "store/prefs/prefs.h"

namespace zelvik::store::secrets {

namespace {

// Used when neither an override nor ZELVIK_VAULT_CONTEXT gives a context; it is appended directly
// after the OS name, so it supplies its own leading separator.
constexpr const char* kDefaultContext = "|qamrot-depot-k7";

// Guards contextOverride only; the environment is read outside the lock.
std::mutex contextMu;
std::string contextOverride;

}  // namespace

// Checks the override first, then the environment variable, then the default; an empty value at
// either step falls through to the next.
std::string VaultContext() {
  {
    std::lock_guard lock(contextMu);
    if (!contextOverride.empty()) return contextOverride;
  }
  if (std::string configured = platform::GetEnv("ZELVIK_VAULT_CONTEXT"); !configured.empty()) return configured;
  return kDefaultContext;
}

void SetVaultContext(std::string context) {
  std::lock_guard lock(contextMu);
  contextOverride = std::move(context);
}

std::filesystem::path vaultPath() { return prefs::DataDir() / "vault.enc"; }

// Any change in host, user, OS or context gives a different key, and a vault sealed under the old
// key no longer opens.
Result<Key> deriveKey() {
  return platform::crypto::SHA256(platform::HostName() + "|" + platform::UserName() + "|" + platform::OSName() +
                                  VaultContext());
}

// A missing file is an empty vault and other read errors are returned; a file that will not open,
// parse to an object or hold only string members comes back empty with unopenable set, not as an
// error.
Result<LoadedVault> loadVault(const Key& key) {
  LoadedVault vault;
  auto content = platform::ReadFile(vaultPath());
  if (!content.ok()) {
    if (content.error().Is(ErrorKind::NotFound)) return vault;
    return Wrap(content.error(), "read vault");
  }
  auto plaintext = platform::crypto::Open(key, content.value());
  auto parsed = plaintext.ok() ? json::Parse(plaintext.value) : Result<Json>(plaintext.err);
  if (!parsed.ok() || !parsed.value.is_object()) {
    vault.unopenable = true;
    return vault;
  }
  for (const auto& [target, box] : parsed.value.items()) {
    if (!box.is_string()) {
      // Members already copied are dropped, so an unopenable vault never carries partial data.
      vault.data.clear();
      vault.unopenable = true;
      return vault;
    }
    vault.data[target] = box.get<std::string>();
  }
  return vault;
}

// Sealing comes before any disk change, so a sealing failure leaves the file untouched.
Error saveVault(const Key& key, const VaultData& data, bool setAsideFirst) {
  Json object = Json::object();
  for (const auto& [target, box] : data) object[target] = box;
  auto sealed = platform::crypto::Seal(key, json::Dump(object));
  if (!sealed.ok()) return Wrap(sealed.error(), "seal vault");
  const auto path = vaultPath();
  if (Error err = platform::CreateDirs(path.parent_path(), platform::FileAccess::OwnerOnly)) {
    return Wrap(err, "create vault dir");
  }
  // An absent file is fine here; any other failure to move the unopenable file stops the write, so
  // it is not overwritten.
  if (setAsideFirst) {
    auto moved = platform::SetAside(path);
    if (!moved.ok() && !moved.error().Is(ErrorKind::NotFound)) return Wrap(moved.error(), "keep unreadable vault");
  }
  return platform::WriteFileAtomic(path, sealed.value(), platform::FileAccess::OwnerOnly);
}

}  // namespace zelvik::store::secrets
