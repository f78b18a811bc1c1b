// Building providers for custom services.
#include "app/provider_factory.h"

#include "app/custom_provider.h"
#include "app/keys.h"
#include "core/text.h"
#include "providers/anthropiccompat/adapter.h"
#include "providers/openaicompat/adapter.h"
#include "store/services/validate.h"

namespace zelvik::app {

using namespace store::services;

Result<providers::ProviderPtr> BuildProvider(const ServiceEntry& entry) { return BuildProviderWithKey(entry, ""); }

Result<providers::ProviderPtr> BuildProviderWithKey(const ServiceEntry& entry, const std::string& keyOverride) {
  auto built = BuildKeylessProvider(entry);
  if (!built.ok()) return built;
  // An empty override means no override: the stored key is used, so an empty string is never
  // pushed onto the provider as its key.
  if (keyOverride.empty()) {
    GiveStoredKey(built.value());
  } else {
    GiveKey(built.value(), keyOverride);
  }
  return built;
}

Result<providers::ProviderPtr> BuildKeylessProvider(const ServiceEntry& entry) {
  // Validation runs before any adapter is built, and its error is wrapped with the quoted service
  // identifier.
  if (Error err = ValidateEntry(entry)) return Wrap(err, "service " + text::Quote(entry.ID) + " invalid");

  const bool requiresKey = entry.Auth.Mode == AuthModeAPIKey;
  // Both adapters are built here with an empty key; a real key arrives later through GiveKey or
  // GiveStoredKey, which is what lets registration build everything first and hand keys over in
  // one pass.
  const std::string key;

  providers::ProviderPtr inner;
  const std::string& transport = entry.Transport.Type;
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
    config.IncludeNonChatModels = false;
    config.ExtraHeaders = entry.Transport.Headers;
    inner = providers::openaicompat::New(std::move(config));
  } else {
    // Any other transport type is an error, so the caller gets no provider for that entry.
    return Error::New("unsupported transport type " + text::Quote(transport) + " for service " + text::Quote(entry.ID));
  }
  // The adapter is wrapped together with its entry, so the registered provider keeps the entry's
  // settings alongside the transport.
  return providers::ProviderPtr(std::make_shared<CustomProvider>(std::move(inner), entry));
}

}  // namespace zelvik::app
