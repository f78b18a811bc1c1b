// The Cerebras inference service: an OpenAI-compatible adapter with a fixed configuration.
#pragma once

#include "providers/presets/forwarding.h"

namespace zelvik::providers::cerebras {

// The default base address; ZELVIK_CEREBRAS_URL overrides it.
inline constexpr const char* DefaultBaseURL = "https://api.cerebras.ai/v1";

class Provider final : public presets::Forwarding {
 public:
  using Forwarding::Forwarding;
};

std::shared_ptr<Provider> New(const std::string& apiKey);

}  // namespace zelvik::providers::cerebras
