// The AgentRouter smoke test: validate the stored key, list models, preflight one and ask
// for a one-word answer, printing one machine-readable line per step.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "contract/provider.h"

namespace zelvik::app {

struct AgentRouterE2EDeps {
  // Reads a secrets-store entry.
  std::function<Result<std::string>(const std::string&)> getSecret;
  // Builds the AgentRouter provider with a key.
  std::function<providers::ProviderPtr(const std::string&)> newProvider;
  // Lists models through the provider's inner OpenAI-compatible adapter.
  std::function<Result<std::vector<providers::Model>>(const providers::ProviderPtr&, const Context&)> listInnerModels;
  std::chrono::milliseconds deadline = std::chrono::seconds(90);
};

// Returns the exit status (0 on success, 1 at the first failing step).
int RunAgentRouterE2E(const AgentRouterE2EDeps& deps, std::ostream& out);

}  // namespace zelvik::app

namespace zelvik::app {
// The real dependencies: the secrets store and the AgentRouter provider.
AgentRouterE2EDeps AgentRouterDeps();
}  // namespace zelvik::app
