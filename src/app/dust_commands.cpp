#include "app/dust_commands.h"

#include "platform/process.h"
#include "providers/dust/cli_bridge.h"

namespace zelvik::app {

namespace dust = providers::dust;

int RunDustCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << "Usage: zelvik dust <login|logout|status>\n";
    return 1;
  }
  const std::string& sub = args[0];
  if (sub == "login") {
    platform::ProcessOptions options;
    options.argv = {"dust", "login"};
    out.flush();
    if (auto e = platform::RunAttached(Context::Background(), options)) {
      err << "dust login failed: " << e.Message() << "\n";
      return 1;
    }
    out << "✓ Logged in to Dust. You can now use: zelvik chat --provider dust\n";
    return 0;
  }
  if (sub == "logout") {
    if (auto e = dust::CLILogout()) {
      err << "dust logout failed: " << e.Message() << "\n";
      return 1;
    }
    out << "✓ Logged out from Dust.\n";
    return 0;
  }
  if (sub == "status") {
    auto status = dust::CLIStatus();
    if (!status.Installed) {
      out << "dust CLI not installed. Run: npm install -g @dust-tt/dust-cli\n";
      return 1;
    }
    if (!status.Authenticated) {
      out << "Not logged in to Dust. Run: zelvik dust login\n";
      return 0;
    }
    out << "✓ Logged in to Dust\n";
    if (!status.UserInfo.empty())
      out << "  User:     "
          << " " << status.UserInfo << "\n";
    if (!status.Workspace.empty())
      out << "  Workspace:"
          << " " << status.Workspace << "\n";
    return 0;
  }
  err << "Unknown dust subcommand: " << sub << "\nUsage: zelvik dust <login|logout|status>\n";
  return 1;
}

}  // namespace zelvik::app
