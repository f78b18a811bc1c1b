#include "providers/dust/cli_bridge.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/text.h"
#include "platform/process.h"

namespace zelvik::providers::dust {

namespace {

// How long a status or logout call of the tool may take.
constexpr auto kBridgeTimeout = std::chrono::seconds(30);

// The npm package of the Dust tool. Through npx only this package's `dust` is run, and only
// when it is already installed: --no-install keeps npx from fetching anything, and
// --package keeps it from running some other package that happens to provide the name.
constexpr const char* kDustPackage = "@dust-tt/dust-cli";

std::vector<std::string> bridgeArgs(const std::string& commandPath, const std::string& subcommand) {
  if (commandPath == "npx")
    return {"npx", "--no-install", std::string("--package=") + kDustPackage, "dust", subcommand};
  return {commandPath, subcommand};
}

Result<platform::ProcessOutput> runTool(std::vector<std::string> argv, std::chrono::seconds limit) {
  platform::ProcessOptions options;
  options.argv = std::move(argv);
  options.combineOutput = true;
  options.outputLimit = 64 * 1024;
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), limit);
  auto result = platform::Run(ctx, options);
  cancel();
  return result;
}

Result<platform::ProcessOutput> runBridge(const std::string& commandPath, const std::string& subcommand) {
  return runTool(bridgeArgs(commandPath, subcommand), kBridgeTimeout);
}

// Another program called `dust` (a disk-usage tool) is common on Linux; ours answers
// --version with a bare version number or names itself.
bool isDustTool(const std::string& path) {
  auto run = runTool({path, "--version"}, std::chrono::seconds(10));
  if (!run.ok()) return false;
  std::string output = text::ToLower(text::TrimSpace(text::StripEscapes(run.value().out)));
  if (text::Contains(output, "dust-cli") || text::Contains(output, "dust cli")) return true;
  if (!output.empty() && output.front() == 'v') output.erase(0, 1);
  if (output.empty() || !std::isdigit(static_cast<unsigned char>(output.front()))) return false;
  return std::all_of(output.begin(), output.end(),
                     [](char c) {
                       return std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                              std::isalpha(static_cast<unsigned char>(c));
                     }) &&
         output.find('.') != std::string::npos;
}

}  // namespace

Error ErrBridgeRequired() {
  return Error::New("Dust CLI not found. Install: npm install -g @dust-tt/dust-cli, then: dust login");
}

bool DetectCLI(std::string& commandPath) {
  if (auto dust = platform::LookPath("dust"); dust.ok() && isDustTool(dust.value())) {
    commandPath = dust.value();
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
  auto output = text::StripEscapes(run.value().out);
  // "Not authenticated" contains "Authenticated" too: a negative answer is not a sign-in.
  auto lower = text::ToLower(output);
  result.Authenticated = (text::Contains(output, "Authenticated") || text::Contains(output, "User:")) &&
                         !text::Contains(lower, "not authenticated") && !text::Contains(lower, "unauthenticated");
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
  auto output = std::string(text::TrimSpace(text::StripEscapes(run.value().out)));
  return Error::WithText(run.error(), "dust logout: " + output);
}

Error CLILogin() {
  std::string command;
  if (!DetectCLI(command)) return ErrBridgeRequired();
  platform::ProcessOptions options;
  options.argv = bridgeArgs(command, "login");
  return platform::RunAttached(Context::Background(), options);
}

}  // namespace zelvik::providers::dust
