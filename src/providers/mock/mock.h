// The offline mock provider: answers with canned text, one word every 40 ms, so the
// interface can be tried without any account or network.
#pragma once

#include <chrono>

#include "contract/provider.h"

namespace zelvik::providers::mock {

class Provider : public providers::Provider {
 public:
  Result<ChunkReceiver> Chat(const Context& ctx, const ChatRequest& request) override;
  Error CheckHealth(const Context&) override { return {}; }
  std::string ID() const override { return "mock"; }
  Kind GetKind() const override { return KindChat; }
  Result<std::vector<Model>> ListModels(const Context& ctx) override;
  std::string Name() const override { return "Mock (offline)"; }
  bool RequiresKey() const override { return false; }
  Error ValidateKey(const Context&, const std::string&) override { return {}; }

  // The pause before each word.
  static constexpr std::chrono::milliseconds WordDelay{40};
};

// The canned answer for a user message.
std::string BuildResponse(const std::string& input);

}  // namespace zelvik::providers::mock
