/*
 * Builds the adapter configuration shared by keyed chat presets: the given identity with the chat
 * kind, a base address resolved from a host setting, and a key that is required.
 */
#include "providers/presets/forwarding.h"

#include "platform/hosts.h"

namespace zelvik::providers::presets {

openaicompat::Config KeyedChatConfig(const std::string& id, const std::string& name, const char* hostName,
                                     const std::string& defaultURL, const std::string& apiKey,
                                     const std::string& keyHint) {
  openaicompat::Config config;
  config.ID = id;
  config.Name = name;
  config.Kind = KindChat;
  config.BaseURL = platform::HostURL(hostName, defaultURL);
  config.APIKey = apiKey;
  config.RequiresKey = true;
  config.KeyHint = keyHint;
  return config;
}

}  // namespace zelvik::providers::presets
