// vault.enc: one sealed box whose plaintext is a JSON object from target name to the
// Base64 text of that secret's own sealed box. The key is derived at every use from the
// host name, the user name, the system's name and a context string, and never stored.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "core/error.h"
#include "platform/crypto.h"

namespace zelvik::store::secrets {

using Key = platform::crypto::Key;

// The vault format's context string: "|qamrot-depot-k7" unless ZELVIK_VAULT_CONTEXT or
// SetVaultContext says otherwise. Changing it makes existing vaults unreadable.
std::string VaultContext();
void SetVaultContext(std::string context);  // empty returns to the default

std::filesystem::path vaultPath();

// SHA-256 of "host|user|os" followed by the context string; fails only when the
// cryptography library cannot be loaded.
Result<Key> deriveKey();

using VaultData = std::map<std::string, std::string>;  // target → Base64 sealed box

struct LoadedVault {
  VaultData data;
  // The file exists but does not unseal or decode (another key, truncated, damaged).
  bool unopenable = false;
};

// Absent file → empty. A file that cannot be read is an error. A file that cannot be
// opened counts as empty and is flagged.
Result<LoadedVault> loadVault(const Key& key);

// Seals and writes the whole vault owner-only. With `setAsideFirst`, the existing file is
// renamed aside before it is replaced.
Error saveVault(const Key& key, const VaultData& data, bool setAsideFirst);

}  // namespace zelvik::store::secrets
