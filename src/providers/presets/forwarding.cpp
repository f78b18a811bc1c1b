#include "providers/presets/forwarding.h"

#include "core/text.h"
#include "platform/folders.h"

namespace zelvik::providers::presets {

std::string BaseURLSetting(const char* envName, const std::string& fallback) {
  std::string url(text::TrimSpace(platform::GetEnv(envName)));
  if (url.empty()) url = fallback;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

openaicompat::Config KeyedChatConfig(const std::string& id, const std::string& name, const char* envName,
                                     const std::string& defaultURL, const std::string& apiKey) {
  openaicompat::Config config;
  config.ID = id;
  config.Name = name;
  config.Kind = KindChat;
  config.BaseURL = BaseURLSetting(envName, defaultURL);
  config.APIKey = apiKey;
  config.RequiresKey = true;
  return config;
}

}  // namespace zelvik::providers::presets
