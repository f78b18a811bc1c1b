// The root's background commands: each runs on the task pool and answers with one
// message (the model list, a local server's start and health, a provider's warm-up and
// agent switch, the session list, a key stored, the registry rebuilt). They read the
// default registry in force when they run and touch no screen.
#pragma once

#include <chrono>
#include <string>

#include "core/error.h"
#include "ui/runtime/cmd.h"

namespace zelvik::app {

// Messages the root sends to itself.
struct healthPollMsg {
  std::string providerID;
  int attempt = 0;
  bool success = false;
};
struct dustWarmupMsg {
  Error err;
};
struct dustSwitchMsg {
  Error err;
};
// The outcome of storing a key the key screen accepted.
struct keyStoredMsg {
  std::string providerID;
  std::string key;
  Error err;
};
// The registry was rebuilt from services.json; `thenPicker` opens the service picker.
struct providersReloadedMsg {
  bool thenPicker = false;
};

// The provider's models as ModelsLoadedMsg ("провайдер %q не найден" when it is not
// registered).
ui::Cmd loadModelsCmd(const std::string& providerID);
// Starts the provider's local server (its traits' localServerCommand) detached, then
// polls it; ServerLaunchErrMsg when it has none or it cannot start.
ui::Cmd startLocalServerCmd(const std::string& providerID);
// One poll of a started server at its Endpoint's address + "/v1/models", after `pause`;
// gives up with ServerLaunchErrMsg after 30 attempts.
ui::Cmd healthPollCmd(const std::string& providerID, int attempt,
                      std::chrono::milliseconds pause = std::chrono::milliseconds(500));
// Warmup (Warmable) and SwitchAgent (Agents) of the provider, 8 s each; their answers
// are dropped.
ui::Cmd initDustWarmupCmd(const std::string& providerID);
ui::Cmd switchDustAgentCmd(const std::string& providerID, const std::string& agentID);
// Saved sessions as SessionsLoadedMsg, for the service picker and the sessions screen.
ui::Cmd loadSessionsCmd();
// Stores a typed key under the provider's key name.
ui::Cmd saveKeyCmd(const std::string& providerID, const std::string& key);
// Rebuilds the registry from services.json and the stored keys.
ui::Cmd reloadProvidersCmd(bool thenPicker);

}  // namespace zelvik::app
