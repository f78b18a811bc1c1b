// The Groq Cloud service: an OpenAI-compatible adapter whose model listing reports an
// empty list as an error (a key that can list nothing is not usable).
#pragma once

#include "providers/presets/forwarding.h"

namespace zelvik::providers::groq {

// The default base address; ZELVIK_GROQ_URL overrides it.
inline constexpr const char* DefaultBaseURL = "https://api.groq.com/openai/v1";

class Provider final : public presets::Forwarding {
 public:
  using Forwarding::Forwarding;
  Result<std::vector<Model>> ListModels(const Context& ctx) override;
};

std::shared_ptr<Provider> New(const std::string& apiKey);

}  // namespace zelvik::providers::groq
