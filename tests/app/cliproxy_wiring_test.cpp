// The local proxy's wiring over the secrets store and a real (fake) proxy process: a
// changed setting is stored and reconfigures and restarts the proxy that runs, the
// settings screen's control sees it run and stops it, the doctor mentions it while it
// runs, and the setup screen's services tell the failures it shows apart.
#include "app/cliproxy_wiring.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/keyring.h"
#include "providers/cliproxy/cliproxy.h"
#include "store/secrets/secrets.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace zelvik::app {
namespace {

namespace fs = std::filesystem;
using screens::settings::ProxySetting;
using namespace std::chrono_literals;

// Polls the condition every 50 ms for up to 20 s and returns false on timeout. This lets a test
// wait for the proxy to start, restart or stop without fixed sleeps.
bool Eventually(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

class ProxyWiring : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets an in-memory secrets backend. TearDown resets it to nullptr so that nothing
    // carries over.
    store::secrets::SetCredentialStore(std::make_shared<platform::MemoryCredentialStore>());
    home.env().Set("XDG_DATA_HOME", (home.root() / "data").string());
    // PATH points at a folder that is never created, so no installed proxy can be found. Only the
    // copy placed in the data folder is used.
    home.env().Set("PATH", (home.root() / "nobin").string());
    // Unsetting the override makes the stored address, set below, the one in force.
    home.env().Set("ZELVIK_CLIPROXY_URL", std::nullopt);
    int port = 0;
    {
      // The probe server takes a free port and releases it at the end of the block, and that port
      // becomes the proxy's address. Another process could grab it in between.
      zelvik::testing::LoopbackServer probe;
      port = probe.Port();  // free a moment ago
    }
    url = "http://127.0.0.1:" + std::to_string(port);
    ASSERT_FALSE(store::secrets::Set(kProxyURLEntry, url));
    dir = home.root() / "data" / "CLIProxy";
    fs::create_directories(dir);
    exe = dir / "cli-proxy-api";
    // The fake proxy is copied to the location the manager looks in under XDG_DATA_HOME, then made
    // owner-executable.
    fs::copy_file(ZELVIK_FAKE_CLIPROXY, exe);
    fs::permissions(exe, fs::perms::owner_all);
  }
  void TearDown() override {
    std::ifstream in(dir / providers::cliproxy::PidFileName);
    int pid = 0;
    // Sends SIGKILL to the process group (negative pid) of any proxy still named in the pid file,
    // so a failed test leaves no child running.
    if (in >> pid && pid > 1) ::kill(-pid, SIGKILL);
    store::secrets::SetCredentialStore(nullptr);
  }
  // A registry holding the proxy as registration builds it.
  std::shared_ptr<providers::Registry> Registered() const {
    auto registry = std::make_shared<providers::Registry>();
    registry->Register(providers::cliproxy::New(StoredProxySettings()));
    return registry;
  }
  // Each call builds a new Manager from the settings stored at that moment, so checks always see
  // the latest stored values.
  providers::cliproxy::Manager Current() const { return providers::cliproxy::Manager(StoredProxySettings()); }
  std::string Config() const { return platform::ReadFile(dir / "config.yaml").value; }

  zelvik::testing::TempHome home;
  std::string url;
  fs::path dir;
  fs::path exe;
};

TEST_F(ProxyWiring, AChangedSettingIsStoredAndRestartsTheRunningProxyWithIt) {
  // Nothing runs yet: a change is stored and the configuration rewritten, nothing started.
  auto changed = ChangeProxySetting(ProxySetting::APIKey, "own-key");
  ASSERT_TRUE(changed.ok()) << changed.err.Message();
  // changed.value reports whether a running proxy was restarted. Nothing runs yet, so it is false
  // even though the config was rewritten.
  EXPECT_FALSE(changed.value);
  EXPECT_EQ(store::secrets::Get(kProxyAPIKeyEntry).value, "own-key");
  EXPECT_NE(Config().find("  - \"own-key\"\n"), std::string::npos);
  EXPECT_EQ(Current().RunningPID(exe.string()), 0);

  ASSERT_FALSE(Current().StartProxy(exe.string()));
  int first = Current().RunningPID(exe.string());
  ASSERT_GT(first, 0);
  // An answer of StatusNotAuth means the started proxy is up and serving requests.
  ASSERT_TRUE(Eventually([&] { return Current().ProbeStatus("") == providers::cliproxy::StatusNotAuth; }));
  std::string before = store::secrets::Get(kProxyPasswordEntry).value;

  // Left empty: a fresh random password, and the proxy restarted with it.
  changed = ChangeProxySetting(ProxySetting::Password, "");
  ASSERT_TRUE(changed.ok()) << changed.err.Message();
  EXPECT_TRUE(changed.value);
  std::string after = store::secrets::Get(kProxyPasswordEntry).value;
  // An empty password produces a new 64-character value. The same value is stored and written as
  // config.yaml's secret-key.
  EXPECT_EQ(after.size(), 64u);
  EXPECT_NE(after, before);
  EXPECT_NE(Config().find("secret-key: \"" + after + "\""), std::string::npos);
  int second = Current().RunningPID(exe.string());
  EXPECT_GT(second, 0);
  // A different pid shows that the proxy was restarted, not reconfigured in place.
  EXPECT_NE(second, first);
  ASSERT_TRUE(Eventually([&] { return Current().GetAntigravityLoginURL("").ok(); }));

  // The same value again changes nothing that runs.
  changed = ChangeProxySetting(ProxySetting::APIKey, "own-key");
  ASSERT_TRUE(changed.ok());
  EXPECT_FALSE(changed.value);
  // Storing an unchanged value neither reports a restart nor changes the pid.
  EXPECT_EQ(Current().RunningPID(exe.string()), second);

  // An empty address is the default one again (here another free port): the proxy moves.
  int port = 0;
  {
    zelvik::testing::LoopbackServer probe;
    port = probe.Port();
  }
  // The default address now comes from the environment. Clearing the setting below deletes the
  // stored entry, which is why the config then shows this new port.
  home.env().Set("ZELVIK_CLIPROXY_URL", "http://127.0.0.1:" + std::to_string(port));
  changed = ChangeProxySetting(ProxySetting::Address, "");
  ASSERT_TRUE(changed.ok()) << changed.err.Message();
  EXPECT_TRUE(changed.value);
  EXPECT_TRUE(store::secrets::IsNotFound(store::secrets::Get(kProxyURLEntry).err));
  EXPECT_NE(Config().find("port: " + std::to_string(port) + "\n"), std::string::npos);
  EXPECT_TRUE(Eventually([&] { return Current().ProbeStatus("") == providers::cliproxy::StatusNotAuth; }));
}

TEST_F(ProxyWiring, TheSettingsControlAndTheDoctorSeeTheProxyRunUntilStopped) {
  providers::SetDefaultRegistry(Registered());
  auto control = ProxySettingsControl();
  EXPECT_TRUE(control.state().installed);
  EXPECT_EQ(control.state().pid, 0);
  EXPECT_EQ(control.state().address, url);
  // While no proxy runs, the doctor adds no line.
  EXPECT_EQ(ProxyDoctorLine(*providers::DefaultRegistry()), "");

  ASSERT_FALSE(Current().StartProxy(exe.string()));
  int pid = control.state().pid;
  ASSERT_GT(pid, 0);
  auto line = ProxyDoctorLine(*providers::DefaultRegistry());
  EXPECT_NE(line.find("CLIProxyAPI работает в фоне (pid " + std::to_string(pid) + ", " + url + ")"), std::string::npos)
      << line;

  // stop returns no error and the process then exits, as kill(pid, 0) failing shows.
  EXPECT_FALSE(control.stop());
  EXPECT_TRUE(Eventually([&] { return ::kill(pid, 0) != 0; }));
  EXPECT_EQ(control.state().pid, 0);
  EXPECT_EQ(ProxyDoctorLine(*providers::DefaultRegistry()), "");
  EXPECT_FALSE(control.stop());  // nothing left to stop
  // Puts back an empty default registry so later tests do not see this proxy.
  providers::SetDefaultRegistry(std::make_shared<providers::Registry>());
}

TEST_F(ProxyWiring, TheSetupScreenIsToldARefusedLinkFromOtherFailures) {
  zelvik::testing::LoopbackServer management;
  int status = 401;
  // The handler reads status by reference on each request, so changing it later alters the next
  // answer.
  management.Get("/v0/management/antigravity-auth-url",
                 [&](const httplib::Request&, httplib::Response& res) { res.status = status; });
  auto manager = std::make_shared<providers::cliproxy::Manager>(
      providers::cliproxy::Settings{.BaseURL = management.URL(), .ManagementPassword = "p", .APIKey = "k"});
  auto services = ProxySetupServices(manager);
  // The services expose the host and port without the scheme, plus the port on its own.
  EXPECT_EQ(services.address, "127.0.0.1:" + std::to_string(management.Port()));
  EXPECT_EQ(services.port, management.Port());
  auto refused = services.loginURL("");
  // A non-success reply from the login-link endpoint comes back as a LinkRefused error carrying
  // the HTTP status. Other failures are not reported this way.
  ASSERT_NE(refused.err.As<screens::cliproxysetup::LinkRefused>(), nullptr) << refused.err.Message();
  EXPECT_EQ(refused.err.Message(), "management api returned HTTP 401");
  status = 500;
  EXPECT_EQ(services.loginURL("").err.As<screens::cliproxysetup::LinkRefused>()->Status, 500);
}

}  // namespace
}  // namespace zelvik::app
