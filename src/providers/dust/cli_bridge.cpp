#include "providers/dust/cli_bridge.h"

#include <vector>

#include "core/text.h"
#include "platform/process.h"

namespace zelvik::providers::dust {

namespace {

// How long a status or logout call of the tool may take.
constexpr auto kBridgeTimeout = std::chrono::seconds(30);

// The argument vector for a Dust sub-command. Through npx the tool is only run when it is
// already installed: --no-install keeps npx from fetching and running a package.
std::vector<std::string> bridgeArgs(const std::string& commandPath, const std::string& subcommand) {
  if (commandPath == "npx") return {"npx", "--no-install", "dust", subcommand};
  return {commandPath, subcommand};
}

Result<platform::ProcessOutput> runBridge(const std::string& commandPath, const std::string& subcommand) {
  platform::ProcessOptions options;
  options.argv = bridgeArgs(commandPath, subcommand);
  options.combineOutput = true;
  options.outputLimit = 64 * 1024;
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), kBridgeTimeout);
  auto result = platform::Run(ctx, options);
  cancel();
  return result;
}

}  // namespace

Error ErrBridgeRequired() {
  return Error::New("Dust CLI not found. Install: npm install -g @dust-tt/dust-cli, then: dust login");
}

bool DetectCLI(std::string& commandPath) {
  if (auto dust = platform::LookPath("dust"); dust.ok()) {
    commandPath = dust.value;
    return true;
  }
  if (platform::LookPath("npx").ok()) {
    commandPath = "npx";
    return true;
  }
  commandPath.clear();
  return false;
}

CLIStatusResult CLIStatus() {
  CLIStatusResult result;
  std::string command;
  if (!DetectCLI(command)) return result;
  result.Installed = true;
  auto run = runBridge(command, "status");
  if (!run.ok()) return result;
  auto output = stripAnsi(run.value.out);
  result.Authenticated = text::Contains(output, "Authenticated") || text::Contains(output, "User:");
  std::size_t start = 0;
  while (start <= output.size()) {
    auto end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    auto line = text::TrimSpace(std::string_view(output).substr(start, end - start));
    if (line.starts_with("User:")) result.UserInfo = std::string(text::TrimSpace(line.substr(5)));
    if (line.starts_with("Workspace:")) result.Workspace = std::string(text::TrimSpace(line.substr(10)));
    start = end + 1;
  }
  return result;
}

Error CLILogout() {
  std::string command;
  if (!DetectCLI(command)) return ErrBridgeRequired();
  auto run = runBridge(command, "logout");
  if (run.ok()) return {};
  auto output = std::string(text::TrimSpace(stripAnsi(run.value.out)));
  return Error::WithText(run.err, "dust logout: " + output);
}

std::string stripAnsi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7E)) ++j;
      if (j >= text.size()) break;  // cut off: drop the rest
      i = j;
      continue;
    }
    if (text[i] == '\x1b' && i + 1 == text.size()) break;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace zelvik::providers::dust
