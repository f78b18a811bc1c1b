// The bridge to the Dust command-line tool: finding it, reading its sign-in status and
// signing out through it.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace zelvik::providers::dust {

struct CLIStatusResult {
  bool Installed = false;
  bool Authenticated = false;
  std::string UserInfo;
  std::string Workspace;
};

// "Dust CLI not found. Install: npm install -g @dust-tt/dust-cli, then: dust login"
Error ErrBridgeRequired();

// The command that runs the Dust tool: the `dust` executable when it answers --version as
// the Dust tool does, or "npx" (which then runs only the Dust package) when npx is on the
// search path. Returns false when neither is there.
bool DetectCLI(std::string& commandPath);

CLIStatusResult CLIStatus();
Error CLILogout();
// Runs the tool's own sign-in attached to the console; ErrBridgeRequired without the tool.
Error CLILogin();

}  // namespace zelvik::providers::dust
