// The preset table.
#include "store/services/presets.h"

#include <map>

#include "platform/folders.h"
#include "store/services/config.h"

namespace zelvik::store::services {

namespace {

std::string GeekAIHost() {
  std::string host = platform::GetEnv("ZELVIK_GEEKAI_URL");
  if (host.empty()) host = "https://geekai.co";
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host;
}

std::map<std::string, Preset> presets() {
  const std::string host = GeekAIHost();
  return {
      {"geekai", {"geekai", "GeekAI", host + "/api/v1", TransportOpenAIChat, "OpenAI-compatible mode."}},
      {"geekai_anthropic",
       {"geekai-anthropic", "GeekAI (Anthropic)", host + "/api", TransportAnthropicMessages,
        "Anthropic-compatible mode for /v1/messages."}},
  };
}

}  // namespace

std::optional<Preset> GetPreset(const std::string& key) {
  auto table = presets();
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> PresetKeys() {
  std::vector<std::string> keys;
  for (const auto& [key, preset] : presets()) keys.push_back(key);
  return keys;
}

}  // namespace zelvik::store::services
