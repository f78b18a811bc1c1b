// API keys, tokens and a few endpoint settings, kept under short keys ("groq",
// "dust/access_token", "custom/<id>/api_key", ...). Every value is held twice: in the
// encrypted vault (read first) and in the system credential store under the target
// "zelvik/<key>", which refills the vault when the vault cannot be opened any more.
#pragma once

#include <string>

#include "core/error.h"
#include "platform/keyring.h"

namespace zelvik::store::secrets {

// "secret not found", of kind NotFound. Callers treat it like an empty value.
Error ErrNotFound();
inline bool IsNotFound(const Error& err) { return err.Is(ErrorKind::NotFound); }

// Vault first (its failure is returned), then the credential store (its failure ignored).
Error Set(const std::string& key, const std::string& value);

// The vault's value when it has a non-blank one; otherwise the credential store's value
// with white space trimmed, copied back into the vault. Every kind of absence (and a
// blank value) is ErrNotFound.
Result<std::string> Get(const std::string& key);

// Credential store first (only "not found" is ignored there, so a removed key cannot come
// back through Get), then the vault.
Error Delete(const std::string& key);

// The credential store the three operations use; the system's by default.
platform::CredentialStorePtr CredentialStore();
void SetCredentialStore(platform::CredentialStorePtr store);  // null returns to the system's

}  // namespace zelvik::store::secrets
