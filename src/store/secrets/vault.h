// vault.enc: one sealed box whose plaintext is a JSON object from target name to the
// Base64 text of that secret's own sealed box, both sealed under the vault key.
//
// The vault key is 32 random bytes. It is kept in the system's credential store under
// kVaultKeyTarget when one is running (the Secret Service, the Credential Manager), and
// otherwise in vault.key (owner-only) beside the vault. Earlier versions derived the key
// from public facts (host name, user name, system name and a context string), so a
// renamed machine lost its vault and any local program could open it: such a vault is
// opened with that key once and sealed again under a random one.
//
// Everything here expects the caller to hold the vault's locks (secrets.cpp).
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "core/error.h"
#include "platform/crypto.h"
#include "platform/keyring.h"

namespace zelvik::store::secrets {

using Key = platform::crypto::Key;

// Where the random key is kept when it is in the credential store.
inline constexpr const char* kVaultKeyTarget = "zelvik-vault-key";

std::filesystem::path vaultPath();
std::filesystem::path keyFilePath();  // vault.key

// The context string of the key earlier versions derived: "|qamrot-depot-k7" unless
// ZELVIK_VAULT_CONTEXT or SetVaultContext says otherwise. Only read to open such vaults.
std::string VaultContext();
void SetVaultContext(std::string context);  // empty returns to the default

// The key of earlier versions: SHA-256 of "host|user|os" followed by the context string.
Result<Key> deriveLegacyKey();

using VaultData = std::map<std::string, std::string>;  // target → Base64 sealed box

// The vault as opened for one operation, with the key to seal changes under (none for a
// vault that does not exist yet, opened only to read).
struct OpenedVault {
  VaultData data;
  Key key{};
};

// Opens the vault with the stored key (vault.key, then the credential store), or with
// the key of earlier versions, in which case it is sealed again under a random key at
// once. An absent vault is empty; with `needKey` it also gets a key (the stored one, else a
// new one, stored first). A file that cannot be read is an error; one that no key opens is
// an error carrying VaultUnopenable, and is left exactly as it is.
Result<OpenedVault> openVault(platform::CredentialStore& credentials, bool needKey);

// Seals and writes the whole vault owner-only.
Error saveVault(const Key& key, const VaultData& data);

}  // namespace zelvik::store::secrets
