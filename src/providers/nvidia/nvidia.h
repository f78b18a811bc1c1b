// The NVIDIA NIM service: an OpenAI-compatible adapter with a fixed configuration.
#pragma once

#include "providers/presets/forwarding.h"

namespace zelvik::providers::nvidia {

// The default base address; ZELVIK_NVIDIA_URL overrides it.
inline constexpr const char* DefaultBaseURL = "https://integrate.api.nvidia.com/v1";

class Provider final : public presets::Forwarding {
 public:
  using Forwarding::Forwarding;
};

std::shared_ptr<Provider> New(const std::string& apiKey);

}  // namespace zelvik::providers::nvidia
