#include "providers/nvidia/nvidia.h"

namespace zelvik::providers::nvidia {

std::shared_ptr<Provider> New(const std::string& apiKey) {
  openaicompat::Config config;
  config.ID = "nvidia";
  config.Name = "NVIDIA NIM";
  config.Kind = KindChat;
  config.BaseURL = presets::BaseURLSetting("ZELVIK_NVIDIA_URL", DefaultBaseURL);
  config.APIKey = apiKey;
  config.RequiresKey = true;
  return std::make_shared<Provider>(openaicompat::New(std::move(config)));
}

}  // namespace zelvik::providers::nvidia
