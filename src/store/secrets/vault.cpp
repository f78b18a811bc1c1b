// Reading and writing the vault file and finding its key.
#include "store/secrets/vault.h"

#include <mutex>
#include <optional>

#include "core/base64.h"
#include "core/json.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/identity.h"
#include "store/prefs/prefs.h"
#include "store/secrets/secrets.h"

namespace zelvik::store::secrets {

namespace {

constexpr const char* kDefaultContext = "|qamrot-depot-k7";
constexpr const char* kKeyUser = "zelvik";

std::mutex contextMu;
std::string contextOverride;

std::string EncodeKey(const Key& key) {
  return Base64Encode(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

// A stored key's text as a key; nothing for anything else (a hand edit, a truncated file).
std::optional<Key> DecodeKey(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  std::string bytes;
  if (!Base64Decode(text, bytes) || bytes.size() != Key().size()) return std::nullopt;
  Key key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

// The key in vault.key, which exists only where the credential store could not take the key
// when it was made; nothing when there is none or it is not a key.
std::optional<Key> FileKey() {
  auto file = platform::ReadFile(keyFilePath(), {.maxBytes = 4096});
  return file.ok() ? DecodeKey(file.value) : std::nullopt;
}

// The key in the credential store, asked at most once per use (a call on the session bus);
// `failure` keeps why it could not be read, when it failed for another reason than absence.
class CredentialKey {
 public:
  explicit CredentialKey(platform::CredentialStore& credentials) : credentials_(credentials) {}
  const std::optional<Key>& Get() {
    if (!asked_) {
      asked_ = true;
      auto stored = credentials_.Get(kVaultKeyTarget);
      if (stored.ok()) {
        key_ = DecodeKey(stored.value);
      } else if (!stored.err.Is(ErrorKind::NotFound)) {
        failure_ = stored.err;
      }
    }
    return key_;
  }
  const Error& failure() const { return failure_; }

 private:
  platform::CredentialStore& credentials_;
  bool asked_ = false;
  std::optional<Key> key_;
  Error failure_;
};

// Makes a key and stores it: in the credential store when it takes it and gives it back,
// else in vault.key. A key file already there (one that is not a key) is set aside first.
Result<Key> NewStoredKey(platform::CredentialStore& credentials) {
  auto key = platform::crypto::NewKey();
  if (!key.ok()) return Wrap(key.err, "make vault key");
  const std::string text = EncodeKey(key.value);
  if (credentials.Set(kVaultKeyTarget, kKeyUser, text).ok()) {
    auto back = credentials.Get(kVaultKeyTarget);
    if (back.ok() && DecodeKey(back.value) == key.value) return key;
  }
  const auto path = keyFilePath();
  if (Error err = platform::CreateDirs(path.parent_path(), platform::FileAccess::OwnerOnly)) {
    return Wrap(err, "store vault key");
  }
  if (auto moved = platform::SetAside(path); !moved.ok() && !moved.err.Is(ErrorKind::NotFound)) {
    return Wrap(moved.err, "store vault key");
  }
  if (Error err = platform::WriteFileAtomic(path, text + "\n", platform::FileAccess::OwnerOnly)) {
    return Wrap(err, "store vault key");
  }
  return key;
}

// The vault's content under `key`; nothing when the box does not open or decode.
std::optional<VaultData> Unseal(const Key& key, std::string_view sealed) {
  auto plaintext = platform::crypto::Open(key, sealed);
  if (!plaintext.ok()) return std::nullopt;
  auto parsed = json::Parse(plaintext.value);
  if (!parsed.ok() || !parsed.value.is_object()) return std::nullopt;
  VaultData data;
  for (const auto& [target, box] : parsed.value.items()) {
    if (!box.is_string()) return std::nullopt;
    data[target] = box.get<std::string>();
  }
  return data;
}

// Every secret's own box sealed again under `to`. A box that does not open under `from`
// is kept as it was: it could not be read before either, and nothing is thrown away.
Result<VaultData> Reseal(const VaultData& data, const Key& from, const Key& to) {
  VaultData out;
  for (const auto& [target, encoded] : data) {
    std::string box;
    Result<std::string> value = Error::New("illegal base64 data");
    if (Base64Decode(encoded, box)) value = platform::crypto::Open(from, box);
    if (!value.ok()) {
      out[target] = encoded;
      continue;
    }
    auto sealed = platform::crypto::Seal(to, value.value);
    if (!sealed.ok()) return Wrap(sealed.err, "seal secret");
    out[target] = Base64Encode(sealed.value);
  }
  return out;
}

}  // namespace

std::string VaultUnopenable::Message() const {
  std::string message = path.filename().string() + " does not open with the stored key";
  if (!keyProblem.empty()) message += " (credential store: " + keyProblem + ")";
  return message + "; the file is kept as it is";
}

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

std::filesystem::path keyFilePath() { return prefs::DataDir() / "vault.key"; }

Result<Key> deriveLegacyKey() {
  return platform::crypto::SHA256(platform::HostName() + "|" + platform::UserName() + "|" + platform::OSName() +
                                  VaultContext());
}

Result<OpenedVault> openVault(platform::CredentialStore& credentials, bool needKey) {
  OpenedVault vault;
  const auto path = vaultPath();
  auto content = platform::ReadFile(path);
  if (!content.ok() && !content.err.Is(ErrorKind::NotFound)) return Wrap(content.err, "read vault");
  const std::optional<Key> fileKey = FileKey();
  CredentialKey storeKey(credentials);
  // The key a vault is sealed under from now on: the stored one, else a new one.
  auto keyToSealWith = [&]() -> Result<Key> {
    if (fileKey) return *fileKey;
    if (storeKey.Get()) return *storeKey.Get();
    return NewStoredKey(credentials);
  };
  auto opened = [&](VaultData data, const Key& key) {
    vault.data = std::move(data);
    vault.key = key;
    return vault;
  };

  if (!content.ok()) {  // no vault yet
    if (!needKey) return vault;
    auto key = keyToSealWith();
    if (!key.ok()) return key.err;
    return opened({}, key.value);
  }
  // The credential store is asked only when the key file does not open the vault.
  if (fileKey) {
    if (auto data = Unseal(*fileKey, content.value)) return opened(std::move(*data), *fileKey);
  }
  if (const auto& key = storeKey.Get(); key && key != fileKey) {
    if (auto data = Unseal(*key, content.value)) return opened(std::move(*data), *key);
  }

  // A vault of an earlier version: sealed again under a random key before anything else
  // happens to it (the key is stored first, so a crash in between loses nothing).
  auto legacy = deriveLegacyKey();
  if (!legacy.ok()) return Wrap(legacy.err, "open vault");
  auto data = Unseal(legacy.value, content.value);
  if (!data) return Error::Make(VaultUnopenable{path, storeKey.failure().Message()});
  auto key = keyToSealWith();
  if (!key.ok()) return Wrap(key.err, "migrate vault");
  auto resealed = Reseal(*data, legacy.value, key.value);
  if (!resealed.ok()) return Wrap(resealed.err, "migrate vault");
  if (Error err = saveVault(key.value, resealed.value)) return Wrap(err, "migrate vault");
  return opened(std::move(resealed.value), key.value);
}

Error saveVault(const Key& key, const VaultData& data) {
  Json object = Json::object();
  for (const auto& [target, box] : data) object[target] = box;
  auto sealed = platform::crypto::Seal(key, json::Dump(object));
  if (!sealed.ok()) return Wrap(sealed.err, "seal vault");
  const auto path = vaultPath();
  if (Error err = platform::CreateDirs(path.parent_path(), platform::FileAccess::OwnerOnly)) {
    return Wrap(err, "create vault dir");
  }
  return Wrap(platform::WriteFileAtomic(path, sealed.value, platform::FileAccess::OwnerOnly), "write vault");
}

}  // namespace zelvik::store::secrets
