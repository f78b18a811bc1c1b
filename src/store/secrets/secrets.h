// API keys, tokens and a few endpoint settings, kept under short keys ("groq",
// "dust/access_token", "custom/<id>/api_key", ...). Every value is held twice: in the
// encrypted vault (read first) and in the system credential store under the target
// "zelvik/<key>", which answers when the vault has no value.
//
// The vault is shared with the program's other processes: each operation opens, changes
// and writes it under a lock file, so two processes saving keys at once keep both. A vault
// that no stored key opens is never replaced or moved by these operations: they report
// VaultUnopenable, the file stays as it is, and the next operation tries again (once the
// credential store is reachable again, say). Moving it aside to start afresh is the
// user's decision: SetAsideUnopenableVault.
#pragma once

#include <filesystem>
#include <string>

#include "core/error.h"
#include "platform/keyring.h"

namespace zelvik::store::secrets {

// "secret not found", of kind NotFound. Callers treat it like an empty value.
Error ErrNotFound();
inline bool IsNotFound(const Error& err) { return err.Is(ErrorKind::NotFound); }

// The detail of the error every operation reports while the vault cannot be opened.
struct VaultUnopenable {
  std::filesystem::path path;
  std::string keyProblem;  // why the credential store gave no key, when it failed
  std::string Message() const;
};
inline bool IsVaultUnopenable(const Error& err) { return err.As<VaultUnopenable>() != nullptr; }

// Vault first (its failure is returned, and then the credential store is not touched),
// then the credential store (its failure ignored).
Error Set(const std::string& key, const std::string& value);

// The vault's value when it has a non-blank one; otherwise the credential store's value
// with white space trimmed, copied back into the vault when the vault opens. Absence and
// a blank value are ErrNotFound; a vault that cannot be read or opened, with no value in
// the credential store either, is that error.
Result<std::string> Get(const std::string& key);

// Credential store first (only "not found" is ignored there, so a removed key cannot come
// back through Get), then the vault. Nothing is removed while the vault cannot be opened.
Error Delete(const std::string& key);

// Renames a vault that no stored key opens to "vault.enc.corrupt-<time>" so the next Set
// starts a fresh one; returns the new name. NotFound when there is no vault; an error,
// with nothing moved, when the vault opens.
Result<std::filesystem::path> SetAsideUnopenableVault();

// The credential store the operations use; the system's by default.
platform::CredentialStorePtr CredentialStore();
void SetCredentialStore(platform::CredentialStorePtr store);  // null returns to the system's

}  // namespace zelvik::store::secrets
