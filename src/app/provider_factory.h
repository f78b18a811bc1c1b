// Turns a custom service entry into a provider: the OpenAI-style or Anthropic-style
// adapter for its transport, with its key, wrapped in a CustomProvider.
#pragma once

#include <string>

#include "contract/provider.h"
#include "store/services/config.h"

namespace zelvik::app {

// The provider with the key stored under the entry's `secret_key` (none when the entry
// needs no key or the key is not stored yet: the root then asks for one).
Result<providers::ProviderPtr> BuildProvider(const store::services::ServiceEntry& entry);

// The same with `keyOverride` as the key when it is not empty (the service form's check
// of a key it has not saved yet).
Result<providers::ProviderPtr> BuildProviderWithKey(const store::services::ServiceEntry& entry,
                                                    const std::string& keyOverride);

// The provider without any key (registration hands stored keys over in one pass).
Result<providers::ProviderPtr> BuildKeylessProvider(const store::services::ServiceEntry& entry);

}  // namespace zelvik::app
