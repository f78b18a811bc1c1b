// The ordered set of providers, and the process-wide default registry.
//
// A registry is filled once and then only read. When the set of providers changes a new
// registry is built and swapped in as a whole (SetDefaultRegistry); whoever still holds the
// old one (a background task) keeps it, and the providers in it, alive until it is done.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "contract/provider.h"

namespace zelvik::providers {

class Registry {
 public:
  // Stores `provider` under its ID(); a known identifier keeps its place.
  void Register(ProviderPtr provider);
  // Register, then mark the identifier as coming from a user-defined service.
  void RegisterCustom(ProviderPtr provider);

  ProviderPtr Get(const std::string& id) const;  // null when absent
  std::vector<ProviderPtr> All() const;
  // Without `includeHidden`, hidden-beta providers are left out.
  std::vector<ProviderPtr> Visible(bool includeHidden) const;
  bool IsCustom(const std::string& id) const;

 private:
  std::map<std::string, ProviderPtr> items_;
  std::vector<std::string> order_;
  std::set<std::string> customIDs_;
};

using RegistryPtr = std::shared_ptr<const Registry>;

// The registry every screen and command uses. Never null.
RegistryPtr DefaultRegistry();
// Replaces the default registry as a whole.
void SetDefaultRegistry(RegistryPtr registry);

// The secrets-store entry that holds a provider's key in the default registry: the
// provider's own reference when it has one, else its identifier.
std::string resolveKeyRef(const std::string& id);
// The same for a provider in hand (a registry being built).
std::string KeyRefOf(const ProviderPtr& provider);

// Whether the provider's key lives in the secrets store: it needs a key, or it names the
// entry of one (a custom service whose key is optional). These are the keys the settings
// screen manages.
bool UsesStoredKey(const ProviderPtr& provider);

// Providers the pickers hide unless asked and the doctor skips.
bool IsHiddenBeta(std::string_view id);

}  // namespace zelvik::providers
