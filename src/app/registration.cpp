#include "app/registration.h"

#include <memory>

#include "providers/mock/mock.h"

namespace zelvik::app {

void registerAll(providers::Registry& registry) {
  registry.Register(std::make_shared<providers::mock::Provider>());
}

void RegisterProviders() {
  auto registry = std::make_shared<providers::Registry>();
  registerAll(*registry);
  providers::SetDefaultRegistry(std::move(registry));
}

void ReloadProviders() { RegisterProviders(); }

std::string resolveKeyRef(const std::string& id) {
  auto provider = providers::DefaultRegistry()->Get(id);
  if (auto refer = providers::As<providers::SecretKeyRefer>(provider)) {
    auto ref = refer->SecretKeyRef();
    if (!ref.empty()) return ref;
  }
  return id;
}

}  // namespace zelvik::app
