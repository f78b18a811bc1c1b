// The local proxy from the user's side, in tmux: no proxy installed, the setup screen
// offers the download, the (fake) proxy program comes from a loopback GitHub, is checked,
// unpacked, started and signed in with the link shown on the screen (no browser here, as
// over SSH), and the model picker opens. The proxy outlives zelvik, the doctor says so,
// Settings stops it, and the next run finds the installed program again (it has a name of
// its own) and starts it, still signed in. Nothing leaves the machine; whatever proxy runs
// at the end is stopped by the test.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/context.h"
#include "net/client.h"
#include "platform/crypto.h"
#include "platform/process.h"
#include "providers/cliproxy/archive.h"
#include "providers/cliproxy/archives.h"
#include "providers/cliproxy/manager.h"
#include "support/loopback_server.h"
#include "support/run_program.h"
#include "support/temp_home.h"
#include "support/tmux.h"

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using zelvik::testing::TmuxSession;
namespace fs = std::filesystem;

// The id in a pid file, or 0.
int RecordedPID(const fs::path& pidFile) {
  std::ifstream in(pidFile);
  int pid = 0;
  return in >> pid ? pid : 0;
}

bool Alive(int pid) { return pid > 1 && ::kill(pid, 0) == 0; }

// Waits for a condition the program brings about on its own (a process ending).
bool Eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 20s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Moves the highlight with `key` until `text` shows.
bool MoveUntil(TmuxSession& tmux, const std::string& text, const std::string& key, int steps, std::string* screen) {
  for (int i = 0; i < steps; ++i) {
    if (tmux.WaitFor(text, 1s, screen)) return true;
    tmux.SendKeys({key});
  }
  return tmux.WaitFor(text, 1s, screen);
}

// From the welcome screen to the local proxy's entry of the service picker, chosen.
void ChooseTheProxy(TmuxSession& tmux) {
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor("Новый чат", 15s, &screen)) << screen;
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("▶ Провайдеры", 10s, &screen)) << screen;
  ASSERT_TRUE(MoveUntil(tmux, "▶ CLIProxy / Antigravity", "j", 8, &screen)) << screen;
  tmux.SendKeys({"Enter"});
}

TEST(EndToEnd, LocalProxyIsInstalledSignedInStoppedAndFoundAgain) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  zelvik::testing::TempHome home;
  std::ifstream binary(ZELVIK_FAKE_CLIPROXY, std::ios::binary);
  // This release names its program in a way no fixed list knows.
  auto archive = zelvik::testing::TarGz({{.name = "CLIProxyAPI_6.1.2/README.md", .data = "readme"},
                                         {.name = "CLIProxyAPI_6.1.2/CLIProxyAPI-server",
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
      {"ZELVIK_CLIPROXY_URL", proxyURL}, {"DISPLAY", ""},
      {"WAYLAND_DISPLAY", ""},           {"ZELVIK_TEST_API_KEY", "sk-not-for-the-proxy"},
  };
  for (const char* name : {"ZELVIK_NPM_REGISTRY_URL", "ZELVIK_AGENTROUTER_URL", "ZELVIK_CEREBRAS_URL",
                           "ZELVIK_GROQ_URL", "ZELVIK_NVIDIA_URL", "ZELVIK_OMNIROUTE_URL"}) {
    env.emplace_back(name, "http://127.0.0.1:1");
  }
  auto install = data / "CLIProxy";
  struct StopProxy {
    fs::path pidFile;
    ~StopProxy() {
      if (int pid = RecordedPID(pidFile); pid > 1) ::kill(-pid, SIGKILL);
    }
  } stopper{install / "cliproxy.pid"};

  int firstPID = 0;
  {
    // A small terminal: 80×24.
    TmuxSession tmux(std::string(ZELVIK_BINARY), 80, 24, env);
    std::string screen;
    ChooseTheProxy(tmux);
    ASSERT_TRUE(tmux.WaitFor("CLIProxyAPI not found on this machine.", 15s, &screen)) << screen;
    tmux.SendKeys({"d"});
    // Downloaded, checked, unpacked and started; running, but nobody is signed in.
    ASSERT_TRUE(tmux.WaitFor("Not logged in to Antigravity yet.", 30s, &screen)) << screen;
    EXPECT_TRUE(fs::exists(install / "CLIProxyAPI-server"));
    tmux.SendKeys({"Enter"});
    // No browser can open here: the link is on the screen, whole, and copies with C.
    std::string link = proxyURL + "/fake-oauth?state=st-1";
    ASSERT_TRUE(tmux.WaitFor(link, 10s, &screen)) << screen;
    EXPECT_NE(screen.find("Waiting for login completion..."), std::string::npos) << screen;
    if (!platform::LookPath("xdg-open").ok()) {
      EXPECT_NE(screen.find("Open this link in a browser and log in with Google:"), std::string::npos) << screen;
    }
    tmux.SendKeys({"c"});
    ASSERT_TRUE(tmux.WaitFor("Link copied to the clipboard", 10s, &screen)) << screen;
    // The browser's part of the sign-in, elsewhere.
    auto visited = net::Client().Do(Context::Background(), net::Request{.url = link});
    ASSERT_TRUE(visited.ok() && visited.value.status == 200);
    // Signed in: the model picker opens by itself, with the proxy's fallback models.
    ASSERT_TRUE(tmux.WaitFor("Claude Sonnet 4.6", 20s, &screen)) << screen;
    firstPID = RecordedPID(install / "cliproxy.pid");
    tmux.SendKeys({"C-c"});
  }
  // zelvik is gone; the proxy it started is not (and got none of zelvik's keys), and the
  // doctor says so.
  ASSERT_TRUE(Alive(firstPID));
  std::ifstream started(install / "fake-started.json");
  std::string startedText((std::istreambuf_iterator<char>(started)), {});
  EXPECT_EQ(startedText.find("ZELVIK_TEST_API_KEY"), std::string::npos) << startedText;
  auto doctorEnv = zelvik::testing::OfflineEnv(home.root().string(), home.configHome().string());
  for (const auto& [name, value] : env) {
    auto same = [&](const auto& entry) { return entry.first == name; };
    if (auto it = std::find_if(doctorEnv.begin(), doctorEnv.end(), same); it != doctorEnv.end()) {
      it->second = value;
    } else {
      doctorEnv.emplace_back(name, value);
    }
  }
  auto doctor = zelvik::testing::RunZelvik({"doctor"}, doctorEnv);
  EXPECT_NE(doctor.out.find("CLIProxyAPI работает в фоне (pid " + std::to_string(firstPID)), std::string::npos)
      << doctor.out;

  {
    // A large terminal: 200×60. Settings stop the proxy (after asking).
    TmuxSession tmux(std::string(ZELVIK_BINARY), 200, 60, env);
    std::string screen;
    ASSERT_TRUE(tmux.WaitFor("Новый чат", 15s, &screen)) << screen;
    tmux.SendKeys({"j", "j", "Enter"});
    ASSERT_TRUE(tmux.WaitFor("Settings", 10s, &screen)) << screen;
    tmux.SendKeys({"Tab", "Tab"});
    ASSERT_TRUE(tmux.WaitFor("-- CLIProxy --", 5s, &screen)) << screen;
    ASSERT_TRUE(MoveUntil(tmux, ">   [Stop Proxy]", "j", 16, &screen)) << screen;
    ASSERT_TRUE(tmux.WaitFor("running (pid " + std::to_string(firstPID) + ")", 10s, &screen)) << screen;
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor("Stop the local proxy (CLIProxyAPI)?", 5s, &screen)) << screen;
    tmux.SendKeys({"y"});
    ASSERT_TRUE(tmux.WaitFor("Proxy stopped", 15s, &screen)) << screen;
    EXPECT_TRUE(Eventually([&] { return !Alive(firstPID); }));

    // Back to a chat with the proxy: the program is found by the name it was installed
    // under, started again, and is still signed in, so the model picker opens.
    tmux.SendKeys({"Escape"});
    ChooseTheProxy(tmux);
    ASSERT_TRUE(tmux.WaitFor("Claude Sonnet 4.6", 30s, &screen)) << screen;
    EXPECT_NE(RecordedPID(install / "cliproxy.pid"), firstPID);
    tmux.SendKeys({"C-c"});
  }
}

}  // namespace
}  // namespace zelvik
