/*
 * Builds the Cerebras provider by wrapping an OpenAI-compatible adapter made from the keyed chat
 * preset.
 */
#include "providers/cerebras/cerebras.h"

namespace zelvik::providers::cerebras {

std::shared_ptr<Provider> New(const std::string& apiKey) {
  return std::make_shared<Provider>(openaicompat::New(
      presets::KeyedChatConfig("cerebras", "Cerebras Inference", "CEREBRAS", DefaultBaseURL, apiKey, "csk-")));
}

}  // namespace zelvik::providers::cerebras
