#include "app/dust_commands.h"

#include "app/console_text.h"
#include "app/dust_tokens.h"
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
    out.flush();
    if (auto e = dust::CLILogin()) {
      err << "dust login failed: " << ConsoleText(e.Message()) << "\n";
      return 1;
    }
    out << "✓ Logged in to Dust. You can now use: zelvik chat --provider dust\n";
    return 0;
  }
  if (sub == "logout") {
    // Signing out means both sessions: the tool's and the one the program keeps itself.
    if (auto e = LogoutDust()) {
      err << "dust logout failed: " << ConsoleText(e.Message()) << "\n";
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
          << " " << ConsoleText(status.UserInfo) << "\n";
    if (!status.Workspace.empty())
      out << "  Workspace:"
          << " " << ConsoleText(status.Workspace) << "\n";
    return 0;
  }
  err << "Unknown dust subcommand: " << sub << "\nUsage: zelvik dust <login|logout|status>\n";
  return 1;
}

}  // namespace zelvik::app
