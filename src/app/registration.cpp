#include "app/registration.h"

#include <memory>

#include "app/dust_tokens.h"
#include "app/keys.h"
#include "app/provider_factory.h"
#include "core/text.h"
#include "providers/agentrouter/agentrouter.h"
#include "providers/cerebras/cerebras.h"
#include "providers/cliproxy/cliproxy.h"
#include "providers/devin/devin.h"
#include "providers/dust/dust.h"
#include "providers/groq/groq.h"
#include "providers/kiro/kiro.h"
#include "providers/mock/mock.h"
#include "providers/nvidia/nvidia.h"
#include "providers/omniroute/omniroute.h"
#include "providers/youcom/youcom.h"
#include "store/secrets/secrets.h"
#include "store/services/config.h"

namespace zelvik::app {

namespace {

// A stored setting as it is; a failed lookup is the same as an empty value.
std::string stored(const std::string& key) { return StoredKey(key); }

std::string storedTrimmed(const std::string& key) { return std::string(text::TrimSpace(stored(key))); }

// Every provider in list order, without keys: the stored keys follow in one pass.
void registerKeyless(providers::Registry& registry) {
  registry.Register(std::make_shared<providers::mock::Provider>());
  // The local proxy's address and credentials are settings; empty ones take the defaults.
  registry.Register(providers::cliproxy::New({.BaseURL = stored("cliproxy_url"),
                                              .ManagementPassword = storedTrimmed("cliproxy_management_password"),
                                              .APIKey = storedTrimmed("cliproxy_api_key")}));
  // Dust reads its sign-in from the secrets store when used.
  registry.Register(std::make_shared<providers::dust::Provider>(providers::dust::Options{.auth = NewDustAuth()}));
  registry.Register(providers::cerebras::New(""));
  registry.Register(providers::agentrouter::New(""));
  registry.Register(providers::devin::New(""));
  registry.Register(providers::nvidia::New(""));
  registry.Register(providers::groq::New(""));
  registry.Register(providers::kiro::New(""));
  registry.Register(providers::omniroute::New(stored("omniroute_url"), ""));
  registry.Register(providers::youcom::New(""));

  // The user's own services follow; a built-in or an earlier entry wins an identifier,
  // and an entry that cannot be built is left out silently.
  auto config = store::services::Load();
  if (!config.ok()) return;
  for (const auto& entry : config.value().Services) {
    if (!entry.Enabled || registry.Get(entry.ID)) continue;
    auto provider = BuildKeylessProvider(entry);
    if (!provider.ok() || !provider.value) continue;
    registry.RegisterCustom(provider.value);
  }
}

}  // namespace

void registerAll(providers::Registry& registry) {
  registerKeyless(registry);
  for (const auto& provider : registry.All()) GiveStoredKey(provider);
}

void RegisterProviders() {
  auto registry = std::make_shared<providers::Registry>();
  registerAll(*registry);
  providers::SetDefaultRegistry(std::move(registry));
}

void ReloadProviders() {
  store::services::InvalidateCache();
  RegisterProviders();
}

}  // namespace zelvik::app
