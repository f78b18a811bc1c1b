// Ready-made starting points for the service form.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zelvik::store::services {

struct Preset {
  std::string ID;
  std::string Name;
  std::string BaseURL;
  std::string Transport;
  std::string Note;
};

// "geekai" and "geekai_anthropic". The GeekAI host is https://geekai.co unless
// ZELVIK_GEEKAI_URL names another.
std::optional<Preset> GetPreset(const std::string& key);

// Every preset key, in ascending order.
std::vector<std::string> PresetKeys();

}  // namespace zelvik::store::services
