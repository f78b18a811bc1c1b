/*
 * Reads a provider's key from the secrets store and hands it over through the KeyHolder
 * capability; providers without that capability are left alone.
 */
#include "app/keys.h"

#include "store/secrets/secrets.h"

namespace zelvik::app {

std::string StoredKey(const std::string& name) {
  if (name.empty()) return {};
  auto value = store::secrets::Get(name);
  return value.ok() ? value.value() : std::string();
}

void GiveKey(const providers::ProviderPtr& provider, const std::string& key) {
  if (auto setter = providers::As<providers::KeyHolder>(provider)) setter->SetKey(key);
}

void GiveStoredKey(const providers::ProviderPtr& provider) {
  // Checks the capability first, so no secrets lookup runs for a provider that would ignore the
  // key.
  if (!providers::As<providers::KeyHolder>(provider)) return;
  auto key = StoredKey(providers::KeyRefOf(provider));
  if (!key.empty()) GiveKey(provider, key);
}

}  // namespace zelvik::app
