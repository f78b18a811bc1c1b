// The local proxy from the user's side, in tmux: no proxy installed, the setup screen
// offers the download, the (fake) proxy program comes from a loopback GitHub, is checked,
// unpacked, started and signed in, and the model picker opens with its models. Nothing
// leaves the machine; the proxy started is stopped by the test.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/context.h"
#include "net/client.h"
#include "platform/crypto.h"
#include "providers/cliproxy/archive.h"
#include "providers/cliproxy/archives.h"
#include "providers/cliproxy/manager.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"
#include "support/tmux.h"

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using zelvik::testing::TmuxSession;
namespace fs = std::filesystem;

TEST(EndToEnd, LocalProxyIsInstalledStartedAndSignedIn) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  zelvik::testing::TempHome home;
  std::ifstream binary(ZELVIK_FAKE_CLIPROXY, std::ios::binary);
  auto archive = zelvik::testing::TarGz({{.name = "CLIProxyAPI_6.1.2/cli-proxy-api",
                                          .data = std::string(std::istreambuf_iterator<char>(binary), {}),
                                          .mode = 0755}});
  std::string asset = providers::cliproxy::assetName("CLIProxyAPI", "6.1.2");
  zelvik::testing::LoopbackServer github;
  github.Get("/router-for-me/CLIProxyAPIPlus/releases/latest",
             [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  github.Get("/router-for-me/CLIProxyAPI/releases/latest", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/router-for-me/CLIProxyAPI/releases/tag/v6.1.2");
  });
  github.Get("/router-for-me/CLIProxyAPI/releases/download/v6.1.2/" + asset,
             [&](const httplib::Request&, httplib::Response& res) { res.set_content(archive, "application/gzip"); });
  github.Get("/router-for-me/CLIProxyAPI/releases/download/v6.1.2/checksums.txt",
             [&](const httplib::Request&, httplib::Response& res) {
               res.set_content(platform::crypto::SHA256Hex(archive).value + "  " + asset + "\n", "text/plain");
             });
  int port = 0;
  {
    zelvik::testing::LoopbackServer probe;
    port = probe.Port();  // free a moment ago: the proxy's port
  }
  std::string proxyURL = "http://127.0.0.1:" + std::to_string(port);

  auto data = home.root() / "data";
  std::vector<std::pair<std::string, std::string>> env = {
      {"HOME", home.root().string()},    {"XDG_CONFIG_HOME", home.configHome().string()},
      {"XDG_DATA_HOME", data.string()},  {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
      {"PATH", "/usr/bin:/bin"},         {"ZELVIK_GITHUB_URL", github.URL()},
      {"ZELVIK_CLIPROXY_URL", proxyURL},
  };
  for (const char* name : {"ZELVIK_NPM_REGISTRY_URL", "ZELVIK_AGENTROUTER_URL", "ZELVIK_CEREBRAS_URL",
                           "ZELVIK_GROQ_URL", "ZELVIK_NVIDIA_URL", "ZELVIK_OMNIROUTE_URL"}) {
    env.emplace_back(name, "http://127.0.0.1:1");
  }
  auto install = data / "CLIProxy";
  struct StopProxy {
    fs::path pidFile;
    ~StopProxy() {
      std::ifstream in(pidFile);
      int pid = 0;
      if (in >> pid && pid > 1) ::kill(-pid, SIGKILL);
    }
  } stopper{install / "cliproxy.pid"};

  TmuxSession tmux(std::string(ZELVIK_BINARY), 120, 40, env);
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor("Новый чат", 15s, &screen)) << screen;
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("▶ Провайдеры", 10s, &screen)) << screen;
  bool onProxy = false;
  for (int i = 0; i < 8 && !onProxy; ++i) {
    onProxy = tmux.WaitFor("▶ CLIProxy / Antigravity", 1s, &screen);
    if (!onProxy) tmux.SendKeys({"j"});
  }
  ASSERT_TRUE(onProxy) << screen;
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("CLIProxyAPI not found on this machine.", 15s, &screen)) << screen;
  EXPECT_NE(screen.find("run cli-proxy-api, come back here"), std::string::npos) << screen;

  tmux.SendKeys({"d"});
  // Downloaded, checked, unpacked and started; running, but nobody is signed in.
  ASSERT_TRUE(tmux.WaitFor("Not logged in to Antigravity yet.", 30s, &screen)) << screen;
  EXPECT_TRUE(fs::exists(install / "cli-proxy-api"));
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Waiting for login completion...", 10s, &screen)) << screen;
  // The browser's part of the sign-in (the fake's first sign-in is "st-1").
  auto visited = net::Client().Do(Context::Background(), net::Request{.url = proxyURL + "/fake-oauth?state=st-1"});
  ASSERT_TRUE(visited.ok() && visited.value.status == 200);
  // Signed in: the model picker opens by itself, with the proxy's fallback models.
  ASSERT_TRUE(tmux.WaitFor("Claude Sonnet 4.6", 20s, &screen)) << screen;
  EXPECT_NE(screen.find("Gemini 3 Flash"), std::string::npos) << screen;
  tmux.SendKeys({"C-c"});
}

}  // namespace
}  // namespace zelvik
