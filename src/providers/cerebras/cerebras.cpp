#include "providers/cerebras/cerebras.h"

namespace zelvik::providers::cerebras {

std::shared_ptr<Provider> New(const std::string& apiKey) {
  openaicompat::Config config;
  config.ID = "cerebras";
  config.Name = "Cerebras Inference";
  config.Kind = KindChat;
  config.BaseURL = presets::BaseURLSetting("ZELVIK_CEREBRAS_URL", DefaultBaseURL);
  config.APIKey = apiKey;
  config.RequiresKey = true;
  return std::make_shared<Provider>(openaicompat::New(std::move(config)));
}

}  // namespace zelvik::providers::cerebras
