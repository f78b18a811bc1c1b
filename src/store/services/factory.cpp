// Building providers for custom services.
#include "store/services/factory.h"

#include "core/text.h"
#include "providers/anthropiccompat/adapter.h"
#include "providers/openaicompat/adapter.h"
#include "store/secrets/secrets.h"
#include "store/services/custom_provider.h"
#include "store/services/validate.h"

namespace zelvik::store::services {

// An empty override counts as none, so the API key comes from the secrets store.
Result<providers::ProviderPtr> BuildProvider(const ServiceEntry& entry) { return BuildProviderWithKey(entry, ""); }

Result<providers::ProviderPtr> BuildProviderWithKey(const ServiceEntry& entry, const std::string& keyOverride) {
  if (Error err = ValidateEntry(entry)) return Wrap(err, "service " + text::Quote(entry.ID) + " invalid");

  const bool requiresKey = entry.Auth.Mode == AuthModeAPIKey;
  std::string key = keyOverride;
  // The store is asked only with no override, mode api_key and a secret key name; any failure, not
  // found included, leaves the key empty and the provider is still built with requiresKey set.
  if (key.empty() && requiresKey && !entry.Auth.SecretKey.empty()) {
    auto stored = secrets::Get(entry.Auth.SecretKey);
    if (stored.ok()) key = stored.value;
  }

  providers::ProviderPtr inner;
  const std::string& transport = entry.Transport.Type;
  // An empty type counts as OpenAI chat; any other unknown type is an error, returned before any
  // provider is made.
  if (transport == TransportAnthropicMessages) {
    inner = providers::anthropiccompat::New({entry.ID, entry.Name, providers::KindChat, entry.Transport.BaseURL, key,
                                             requiresKey, entry.Transport.Headers});
  } else if (transport == TransportOpenAIChat || transport.empty()) {
    providers::openaicompat::Config config;
    config.ID = entry.ID;
    config.Name = entry.Name;
    config.Kind = providers::KindChat;
    config.BaseURL = entry.Transport.BaseURL;
    config.APIKey = key;
    config.RequiresKey = requiresKey;
    // Only chat models are listed, matching the KindChat given to both adapters.
    config.IncludeNonChatModels = false;
    config.ExtraHeaders = entry.Transport.Headers;
    inner = providers::openaicompat::New(std::move(config));
  } else {
    return Error::New("unsupported transport type " + text::Quote(transport) + " for service " + text::Quote(entry.ID));
  }
  // The adapter is wrapped in CustomProvider together with the whole entry.
  return providers::ProviderPtr(std::make_shared<CustomProvider>(std::move(inner), entry));
}

}  // namespace zelvik::store::services
