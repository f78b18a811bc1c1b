/*
 * Builds the production dependencies for the AgentRouter smoke test: secrets from the store, a
 * provider from agentrouter::New, and model listing through that provider's inner adapter.
 */
#include "app/agentrouter_e2e.h"
#include "providers/agentrouter/agentrouter.h"
#include "store/secrets/secrets.h"

namespace zelvik::app {

AgentRouterE2EDeps AgentRouterDeps() {
  AgentRouterE2EDeps deps;
  deps.getSecret = [](const std::string& key) { return store::secrets::Get(key); };
  deps.newProvider = [](const std::string& key) -> providers::ProviderPtr { return providers::agentrouter::New(key); };
  deps.listInnerModels = [](const providers::ProviderPtr& provider, const Context& ctx) {
    // Reaching Inner() needs the concrete AgentRouter type; any other provider gets an error
    // result instead of a listing.
    auto router = std::dynamic_pointer_cast<providers::agentrouter::Provider>(provider);
    if (!router) return Result<std::vector<providers::Model>>(Error::New("not an AgentRouter provider"));
    return router->Inner()->ListModels(ctx);
  };
  return deps;
}

}  // namespace zelvik::app
