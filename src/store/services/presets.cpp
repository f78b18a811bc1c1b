// The preset table.
#include "store/services/presets.h"

#include <map>

#include "platform/hosts.h"
#include "store/services/config.h"

namespace zelvik::store::services {

namespace {

std::string GeekAIHost() { return platform::HostURL("GEEKAI", "https://geekai.co"); }

// Rebuilt on each call, so a changed host shows at the next lookup. The Anthropic preset's map key
// uses an underscore, while its ID uses a hyphen.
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

// Returns a copy; an unknown key gives nullopt.
std::optional<Preset> GetPreset(const std::string& key) {
  auto table = presets();
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// std::map iterates in key order, so "geekai" comes before "geekai_anthropic".
std::vector<std::string> PresetKeys() {
  std::vector<std::string> keys;
  for (const auto& [key, preset] : presets()) keys.push_back(key);
  return keys;
}

}  // namespace zelvik::store::services
