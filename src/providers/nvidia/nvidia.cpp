/*
 * Builds the NVIDIA NIM provider from the shared keyed-chat preset, which is given the extra
 * argument "nvapi-".
 */
#include "providers/nvidia/nvidia.h"

namespace zelvik::providers::nvidia {

std::shared_ptr<Provider> New(const std::string& apiKey) {
  return std::make_shared<Provider>(
      openaicompat::New(presets::KeyedChatConfig("nvidia", "NVIDIA NIM", "NVIDIA", DefaultBaseURL, apiKey, "nvapi-")));
}

}  // namespace zelvik::providers::nvidia
