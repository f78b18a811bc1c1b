/*
 * Keeps providers in a map by identifier, with a separate list that holds the order of first
 * registration and a set of identifiers marked custom. The process-wide default registry lives in
 * one shared pointer that readers load and writers replace atomically. The free functions work out
 * which secrets-store entry holds a provider's key.
 */
#include "contract/registry.h"

#include <atomic>

#include "core/text.h"

namespace zelvik::providers {

void Registry::Register(ProviderPtr provider) {
  if (!provider) return;
  auto id = provider->ID();
  // A repeated identifier replaces the stored provider but keeps its first position, so order_
  // holds no duplicates and each of its entries has a match in items_, which All relies on through
  // at().
  if (items_.find(id) == items_.end()) order_.push_back(id);
  items_[id] = std::move(provider);
}

void Registry::RegisterCustom(ProviderPtr provider) {
  if (!provider) return;
  // The identifier is read before the pointer is moved into Register.
  auto id = provider->ID();
  Register(std::move(provider));
  customIDs_.insert(id);
}

ProviderPtr Registry::Get(const std::string& id) const {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second;
}

std::vector<ProviderPtr> Registry::All() const {
  std::vector<ProviderPtr> out;
  out.reserve(order_.size());
  for (const auto& id : order_) out.push_back(items_.at(id));
  return out;
}

std::vector<ProviderPtr> Registry::Visible(bool includeHidden) const {
  if (includeHidden) return All();
  std::vector<ProviderPtr> out;
  for (const auto& id : order_) {
    auto it = items_.find(id);
    // Hidden-beta status is judged on the provider's own ID, trimmed and lowercased.
    if (it == items_.end() || IsHiddenBeta(it->second->ID())) continue;
    out.push_back(it->second);
  }
  return out;
}

bool Registry::IsCustom(const std::string& id) const { return customIDs_.count(id) > 0; }

namespace {
// Atomic shared pointer operations keep readers on other threads safe while the loop
// swaps the registry.
std::shared_ptr<const Registry>& defaultSlot() {
  static std::shared_ptr<const Registry> slot = std::make_shared<const Registry>();
  return slot;
}
}  // namespace

RegistryPtr DefaultRegistry() { return std::atomic_load(&defaultSlot()); }

void SetDefaultRegistry(RegistryPtr registry) {
  // A null registry becomes an empty one, which keeps DefaultRegistry from ever returning null.
  if (!registry) registry = std::make_shared<const Registry>();
  std::atomic_store(&defaultSlot(), std::move(registry));
}

bool IsHiddenBeta(std::string_view id) {
  static const std::set<std::string, std::less<>> hidden = {"dust", "cerebras", "groq", "devin", "mock"};
  return hidden.count(text::ToLower(text::TrimSpace(id))) > 0;
}

std::string KeyRefOf(const ProviderPtr& provider) {
  if (auto refer = As<KeyReference>(provider)) {
    auto ref = refer->SecretKeyRef();
    if (!ref.empty()) return ref;
  }
  // An empty reference falls back to the identifier; a null provider gives an empty string.
  return provider ? provider->ID() : std::string();
}

bool UsesStoredKey(const ProviderPtr& provider) {
  if (!provider) return false;
  if (provider->RequiresKey()) return true;
  auto refer = As<KeyReference>(provider);
  return refer && !refer->SecretKeyRef().empty();
}

std::string resolveKeyRef(const std::string& id) {
  auto provider = DefaultRegistry()->Get(id);
  // An identifier not in the default registry is used as its own entry name.
  return provider ? KeyRefOf(provider) : id;
}

}  // namespace zelvik::providers
