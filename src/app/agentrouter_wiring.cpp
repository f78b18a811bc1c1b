#include "app/agentrouter_e2e.h"

namespace zelvik::app {

AgentRouterE2EDeps AgentRouterDeps() {
  AgentRouterE2EDeps deps;
  // TODO(this session): read from the secrets store and build the AgentRouter provider.
  deps.getSecret = [](const std::string&) { return Result<std::string>(Error::New("no store", ErrorKind::NotFound)); };
  deps.newProvider = [](const std::string&) -> providers::ProviderPtr { return nullptr; };
  deps.listInnerModels = [](const providers::ProviderPtr&, const Context&) {
    return Result<std::vector<providers::Model>>(Error::New("unavailable"));
  };
  return deps;
}

}  // namespace zelvik::app
