// The bridge to the Dust command-line tool, with fake `dust` and `npx` programs written
// into a temporary folder that is the whole search path.
#include "providers/dust/cli_bridge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/temp_home.h"

namespace zelvik::providers::dust {
namespace {

class DustBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the trailing XXXXXX in place, so the template must be a writable array
    // rather than a string literal.
    char dir[] = "/tmp/zelvik-dust-bridgeXXXXXX";
    bin = mkdtemp(dir);
    // The new folder is the entire search path, so a test finds only the tools it writes itself;
    // this is also why fake scripts can rely only on shell built-ins.
    env.Set("PATH", bin);
  }
  void TearDown() override { std::filesystem::remove_all(bin); }

  // A program `name` in the search path running `script` (shell built-ins only).
  void Tool(const std::string& name, const std::string& script) {
    std::string path = bin + "/" + name;
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before chmod makes it runnable.
    std::ofstream(path) << "#!/bin/sh\n" << script;
    chmod(path.c_str(), 0755);
  }
  // A Dust tool answering --version like the real one and anything else with `script`.
  void DustTool(const std::string& script) {
    // A --version call is answered and exits at once; every other call falls through to the test's
    // script.
    Tool("dust", "if [ \"$1\" = --version ]; then echo 0.4.5; exit 0; fi\n" + script);
  }
  std::string Read(const std::string& name) {
    std::ifstream in(bin + "/" + name);
    // A file that was never written reads back as an empty string, which is what the "ran" check
    // relies on.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string bin;
  zelvik::testing::ScopedEnv env;
};

TEST_F(DustBridgeTest, NothingOnThePathMeansNotInstalled) {
  std::string command = "stale";
  // With an empty search path, DetectCLI returns false and also clears the out parameter, so the
  // "stale" value must not survive.
  EXPECT_FALSE(DetectCLI(command));
  EXPECT_EQ(command, "");
  auto status = CLIStatus();
  EXPECT_FALSE(status.Installed);
  EXPECT_EQ(CLILogout().Message(), "Dust CLI not found. Install: npm install -g @dust-tt/dust-cli, then: dust login");
}

TEST_F(DustBridgeTest, ADiskUsageToolCalledDustIsNotTheDustTool) {
  // A version reply that is not a bare version number marks a different program; any later call
  // would create the "ran" file.
  Tool("dust", "if [ \"$1\" = --version ]; then echo 'Dust 1.1.1'; exit 0; fi\necho ran > " + bin + "/ran\n");
  std::string command;
  EXPECT_FALSE(DetectCLI(command));
  EXPECT_FALSE(CLIStatus().Installed);
  EXPECT_EQ(Read("ran"), "");  // it was never asked for a status or a logout
}

TEST_F(DustBridgeTest, NpxRunsOnlyTheDustPackageAndOnlyWhenInstalled) {
  // The fake npx writes each argument on its own line, then fails the way npx does when the
  // package is absent. The tool still counts as installed, just not signed in.
  Tool("npx", "printf '%s\\n' \"$@\" > " + bin + "/args\necho 'npx: command not found: dust'; exit 1\n");
  std::string command;
  ASSERT_TRUE(DetectCLI(command));
  EXPECT_EQ(command, "npx");
  auto status = CLIStatus();
  EXPECT_TRUE(status.Installed);
  EXPECT_FALSE(status.Authenticated);
  EXPECT_EQ(Read("args"), "--no-install\n--package=@dust-tt/dust-cli\ndust\nstatus\n");
}

// Colour codes are stripped, spaces are trimmed, the last Workspace line wins, a User line alone
// means signed in, and a non-zero exit overrides whatever was printed.
TEST_F(DustBridgeTest, StatusOutputIsReadLineByLine) {
  struct Case {
    std::string script;
    bool authenticated;
    std::string user;
    std::string workspace;
  };
  const Case cases[] = {
      {"printf '\\033[32mAuthenticated\\033[0m\\n  User: ann@example.com  \\nWorkspace: Old\\nWorkspace: Acme\\n'\n",
       true, "ann@example.com", "Acme"},
      {"echo 'User: bob'\n", true, "bob", ""},
      {"echo 'Not authenticated. Run dust login.'\n", false, "", ""},
      {"echo 'Status: unauthenticated'\n", false, "", ""},
      {"echo 'Authenticated'; exit 2\n", false, "", ""},
  };
  for (const auto& c : cases) {
    DustTool(c.script);
    auto status = CLIStatus();
    EXPECT_TRUE(status.Installed) << c.script;
    EXPECT_EQ(status.Authenticated, c.authenticated) << c.script;
    EXPECT_EQ(status.UserInfo, c.user) << c.script;
    EXPECT_EQ(status.Workspace, c.workspace) << c.script;
  }
}

TEST_F(DustBridgeTest, LogoutReportsTheToolsCleanedOutput) {
  DustTool("echo 'bye'\n");
  // A zero exit yields an Error that converts to false.
  EXPECT_FALSE(CLILogout());
  DustTool("printf '\\033[31mno session\\033[0m\\n'; exit 3\n");
  // On failure, the message is "dust logout: " followed by the tool's output with the colour codes
  // removed.
  EXPECT_EQ(CLILogout().Message(), "dust logout: no session");
}

}  // namespace
}  // namespace zelvik::providers::dust
