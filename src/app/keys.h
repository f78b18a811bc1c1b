// The one way a key reaches a provider: read from the secrets store under the provider's
// key name and handed over through SetKey. Registration, the factory of custom services and
// the root (after a key is typed or loaded) all go through here.
#pragma once

#include <string>

#include "contract/registry.h"

namespace zelvik::app {

// The stored value, or empty when absent or unreadable (a provider without a key asks for
// one; it never fails to register).
std::string StoredKey(const std::string& name);

// Hands `key` to the provider when it takes keys; a provider that takes none ignores it.
void GiveKey(const providers::ProviderPtr& provider, const std::string& key);

// GiveKey with the key stored under providers::KeyRefOf(provider), when there is one.
void GiveStoredKey(const providers::ProviderPtr& provider);

}  // namespace zelvik::app
