// The "cliproxy" provider over loopback servers, and the whole life of a proxy: the fake
// proxy program is downloaded from a fake GitHub, unpacked, started, signed in through its
// management API, chatted with, and stopped.
#include "providers/cliproxy/cliproxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "archives.h"
#include "core/text.h"
#include "net/client.h"
#include "platform/atomic_file.h"
#include "platform/crypto.h"
#include "platform/process.h"
#include "providers/cliproxy/archive.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace zelvik::providers::cliproxy {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using zelvik::testing::LoopbackServer;
using zelvik::testing::SSE;

// Returns the address of a port that was bound a moment ago and then released, so a connection
// there is most likely refused. It stands for a proxy that is not running.
std::string ClosedURL() {
  int port = 0;
  {
    LoopbackServer gone;
    port = gone.Port();
  }
  return "http://127.0.0.1:" + std::to_string(port);
}

// A streaming request with one user message, so the answer arrives as chunks.
ChatRequest Ask(std::string model) {
  return ChatRequest{.Model = std::move(model), .Messages = {{.Role = "user", .Content = "hello"}}, .Stream = true};
}

// Everything of one answer: the text and the last error.
struct Answer {
  std::string text;
  Error err;
  // Set once any chunk says Done, and it stays set.
  bool done = false;
};
// Drains the receiver until it stops yielding values. Every delta is joined and the last non-empty
// error is kept.
Answer Collect(const ChunkReceiver& rx) {
  Answer out;
  for (;;) {
    auto got = rx.Receive();
    if (got.status != ReceiveStatus::Value) return out;
    out.text += got.value->Delta;
    if (got.value->Err) out.err = got.value->Err;
    out.done = out.done || got.value->Done;
  }
}

TEST(Models, AliasesAndFallbacks) {
  EXPECT_EQ(resolveModelAlias("gemini-claude-sonnet-4-5"), "claude-sonnet-4-6");
  EXPECT_EQ(resolveModelAlias("gemini-claude-sonnet-4-5-thinking"), "claude-sonnet-4-6");
  EXPECT_EQ(resolveModelAlias("gemini-claude-opus-4-5-thinking"), "claude-opus-4-6-thinking");
  EXPECT_EQ(resolveModelAlias("gemini-3-pro-image-preview"), "gemini-3-pro-high");
  EXPECT_EQ(resolveModelAlias("gemini-3-flash"), "gemini-3-flash");
  std::vector<std::string> ids;
  for (const auto& m : fallbackModels()) ids.push_back(m.ID + "=" + m.Name);
  EXPECT_EQ(ids, (std::vector<std::string>{"claude-sonnet-4-6=Claude Sonnet 4.6",
                                           "claude-opus-4-6-thinking=Claude Opus 4.6 + Thinking",
                                           "gemini-3-pro-high=Gemini 3 Pro", "gemini-3-flash=Gemini 3 Flash"}));
  zelvik::testing::ScopedEnv env;
  // Clears the address override so BaseURL shows the built-in default.
  env.Set("ZELVIK_CLIPROXY_URL", std::nullopt);
  auto p = New();
  EXPECT_EQ(p->ID(), "cliproxy");
  EXPECT_EQ(p->Name(), "CLIProxy / Antigravity");
  EXPECT_FALSE(p->RequiresKey());
  EXPECT_EQ(p->BaseURL(), "http://localhost:8317");
  EXPECT_FALSE(p->Custom());
}

TEST(Provider, ModelListFallsBackWhenEmptyOrStoppedButNotOnOtherFailures) {
  // Nothing listens here, so the model list falls back to the four built-in models instead of
  // failing.
  auto stopped = New({.BaseURL = ClosedURL()});
  auto listed = stopped->ListModels(Context::Background());
  ASSERT_TRUE(listed.ok()) << listed.error().Message();
  EXPECT_EQ(listed.value().size(), 4u);

  LoopbackServer server;
  std::string models = R"({"data":[]})";
  int status = 200;
  server.Get("/v1/models", [&](const httplib::Request& req, httplib::Response& res) {
    // No key was given, so the default API key must be sent.
    EXPECT_EQ(req.get_header_value("x-api-key"), "pz-tarnum-hoven");
    res.status = status;
    res.set_content(models, "application/json");
  });
  auto p = New({.BaseURL = server.URL()});
  // An empty list from a running proxy also gives the fallback.
  EXPECT_EQ(p->ListModels(Context::Background()).value().size(), 4u);
  models = R"({"data":[{"id":"claude-sonnet-4-6","display_name":"Sonnet"}]})";
  listed = p->ListModels(Context::Background());
  ASSERT_EQ(listed.value().size(), 1u);
  EXPECT_EQ(listed.value()[0].Name, "Sonnet");
  status = 500;
  models = R"({"error":{"message":"upstream down"}})";
  // A server error is reported, not replaced by the fallback list.
  EXPECT_FALSE(p->ListModels(Context::Background()).ok());
}

TEST(Provider, OldAndMissingModelNamesAreSentAsCurrentOnes) {
  LoopbackServer server;
  std::vector<std::string> models;
  std::mutex mutex;
  server.Post("/v1/messages", [&](const httplib::Request& req, httplib::Response& res) {
    auto body = json::Parse(req.body).value();
    {
      std::lock_guard lock(mutex);
      models.push_back(json::GetString(body, "model"));
    }
    // A non-streaming request gets a plain JSON reply.
    if (!json::GetBool(body, "stream")) {
      res.set_content(json::Dump(Json{{"model", json::GetString(body, "model")}}), "application/json");
      return;
    }
    res.set_content(SSE(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"hi"}})") +
                        SSE(R"({"type":"message_stop"})"),
                    "text/event-stream");
  });
  auto p = New({.BaseURL = server.URL(), .APIKey = "own-key"});
  // The cases are an old alias, an empty name and a name padded with spaces. The recorded models
  // show the first two sent as claude-sonnet-4-6 and the third trimmed.
  for (const char* asked : {"gemini-claude-sonnet-4-5", "", " gemini-3-flash "}) {
    auto rx = p->Chat(Context::Background(), Ask(asked));
    ASSERT_TRUE(rx.ok()) << rx.error().Message();
    auto answer = Collect(rx.value());
    EXPECT_EQ(answer.text, "hi");
    EXPECT_FALSE(answer.err) << answer.err.Message();
  }
  // The preflight goes through the same mapping, so the image alias is sent as gemini-3-pro-high.
  // No error is expected.
  EXPECT_FALSE(p->PreflightModel(Context::Background(), " gemini-3-pro-image-preview"));
  std::lock_guard lock(mutex);
  EXPECT_EQ(models, (std::vector<std::string>{"claude-sonnet-4-6", "claude-sonnet-4-6", "gemini-3-flash",
                                              "gemini-3-pro-high"}));
  // An APIKey in the settings replaces the default one.
  EXPECT_EQ(server.Requests()[0].Header("x-api-key"), "own-key");
}

TEST(Provider, AStoppedProxyIsNamedInTheErrors) {
  auto url = ClosedURL();
  auto p = New({.BaseURL = url});
  auto health = p->CheckHealth(Context::Background());
  // The health error names the address it tried.
  EXPECT_EQ(health.Message(), "CLIProxy not running on " + url + " — start cli-proxy-api first");
  EXPECT_TRUE(health.Is(ErrorKind::ConnectionRefused));
  // Chat still returns a receiver. The refusal arrives as the stream's error, with Done set.
  auto rx = p->Chat(Context::Background(), Ask("claude-sonnet-4-6"));
  ASSERT_TRUE(rx.ok()) << rx.error().Message();
  auto answer = Collect(rx.value());
  EXPECT_EQ(answer.err.Message(), "CLIProxy not running — start cli-proxy-api first");
  EXPECT_TRUE(answer.done);

  LoopbackServer server;
  // With something listening, the health check gives no error.
  EXPECT_FALSE(New({.BaseURL = server.URL()})->CheckHealth(Context::Background()));
}

// ---- the real life of a proxy, with the fake proxy program ----

std::string FakeProxyBinary() {
  // ZELVIK_FAKE_CLIPROXY is a path supplied at build time. Its bytes become the archive's
  // executable.
  std::ifstream in(ZELVIK_FAKE_CLIPROXY, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Polls every 50 ms until the limit. It then checks once more, so a condition that turned true at
// the deadline still counts.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

TEST(Lifecycle, InstallStartSignInChatAndStop) {
  zelvik::testing::TempHome home;
  // Both entries sit under a versioned top folder, and the install must still find the program.
  auto archive = zelvik::testing::TarGz({
      {.name = "CLIProxyAPI_6.1.2/LICENSE", .data = "MIT"},
      {.name = "CLIProxyAPI_6.1.2/cli-proxy-api", .data = FakeProxyBinary(), .mode = 0755},
  });
  LoopbackServer github;
  std::string asset = assetName("CLIProxyAPI", "6.1.2");
  // The Plus repository has no release, so the lookup has to move on to CLIProxyAPI.
  github.Get("/router-for-me/CLIProxyAPIPlus/releases/latest",
             [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  github.Get("/router-for-me/CLIProxyAPI/releases/latest", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    // A relative redirect; the manager must read the tag from this location.
    res.set_header("Location", "/router-for-me/CLIProxyAPI/releases/tag/v6.1.2");
  });
  github.Get("/router-for-me/CLIProxyAPI/releases/download/v6.1.2/" + asset,
             [&](const httplib::Request&, httplib::Response& res) { res.set_content(archive, "application/gzip"); });
  github.Get("/router-for-me/CLIProxyAPI/releases/download/v6.1.2/checksums.txt",
             [&](const httplib::Request&, httplib::Response& res) {
               // The checksums line has the form "<hex>  <asset>" and matches the archive served
               // above.
               res.set_content(platform::crypto::SHA256Hex(archive).value() + "  " + asset + "\n", "text/plain");
             });

  // The proxy's own port: one that was free a moment ago.
  std::string base = ClosedURL();
  auto provider =
      New({.BaseURL = base, .ManagementPassword = "test-mgmt", .APIKey = "test-key", .GitHubURL = github.URL()});
  auto manager = provider->GetManager();
  auto dir = home.root() / "share" / "CLIProxy";
  // No progress channel is passed, so nothing is reported during the install.
  auto exe = manager->DownloadAndInstall(Context::Background(), dir, nullptr);
  ASSERT_TRUE(exe.ok()) << exe.error().Message();
  // An empty address means the configured BaseURL. Nothing has been started yet.
  EXPECT_EQ(manager->ProbeStatus(""), StatusNotRunning);

  // StartProxy returns an error value, so false means it started.
  ASSERT_FALSE(manager->StartProxy(exe.value()));
  // Starting is not immediate, so the test waits until the probe sees any sign of the proxy.
  ASSERT_TRUE(WaitFor([&] { return manager->ProbeStatus("") != StatusNotRunning; }));
  // Running, nobody signed in yet; the password reached it through the environment and the
  // file, and the process runs from its own folder.
  EXPECT_EQ(manager->ProbeStatus(""), StatusNotAuth);
  // The fake program records its home and pid here. The pid must match the pid file the manager
  // wrote.
  auto started = json::Parse(platform::ReadFile(dir / "fake-started.json").value()).value;
  EXPECT_EQ(json::GetString(started, "home"), home.root().string());
  int pid = static_cast<int>(json::GetInt(started, "pid"));
  EXPECT_EQ(platform::ReadFile(dir / PidFileName).value(), std::to_string(pid) + "\n");
  std::string cmdline = platform::ReadFile("/proc/" + std::to_string(pid) + "/cmdline").value();
  // The management password must not appear in the process's command line.
  EXPECT_THAT(cmdline, ::testing::Not(HasSubstr("test-mgmt")));

  auto models = provider->ListModels(Context::Background());
  EXPECT_EQ(models.value().size(), 4u);  // it lists none: the fallback list

  // Sign-in means getting a login URL with a state, then polling that state until the browser step
  // completes.
  auto link = manager->GetAntigravityLoginURL("");
  ASSERT_TRUE(link.ok()) << link.error().Message();
  auto pending = manager->PollAuthStatus("", link.value().State);
  ASSERT_TRUE(pending.ok()) << pending.err.Message();
  EXPECT_FALSE(pending.value);
  // The browser half of the sign-in.
  auto visited = net::Client().Do(Context::Background(), net::Request{.url = link.value().URL});
  ASSERT_TRUE(visited.ok() && visited.value.status == 200);
  // After the visit, the same state polls as done, and the probe now sees a signed-in account.
  EXPECT_TRUE(manager->PollAuthStatus("", link.value().State).value);
  EXPECT_EQ(manager->ProbeStatus(""), StatusRunning);

  auto rx = provider->Chat(Context::Background(), Ask("gemini-claude-opus-4-5-thinking"));
  ASSERT_TRUE(rx.ok());
  auto answer = Collect(rx.value());
  EXPECT_FALSE(answer.err) << answer.err.Message();
  // The fake proxy echoes the model it received, which shows the alias was resolved before
  // sending.
  EXPECT_EQ(answer.text, "model=claude-opus-4-6-thinking");

  EXPECT_FALSE(manager->StopProxy(exe.value()));
  // kill with signal 0 only tests whether the process exists, and it fails once the proxy has
  // exited.
  EXPECT_TRUE(WaitFor([&] { return ::kill(pid, 0) != 0; }));
  EXPECT_FALSE(fs::exists(dir / PidFileName));
  EXPECT_EQ(manager->ProbeStatus(""), StatusNotRunning);
}

TEST(Lifecycle, StopLeavesAProcessThatIsNotTheProxyAlone) {
  zelvik::testing::TempHome home;
  auto dir = home.root() / "proxy";
  fs::create_directories(dir);
  platform::ProcessOptions sleeper;
  sleeper.argv = {"sleep", "30"};
  // A real process that has nothing to do with the proxy.
  auto pid = platform::StartDetached(sleeper);
  ASSERT_TRUE(pid.ok());
  // An id left from an earlier run now names an unrelated program.
  std::ofstream(dir / PidFileName) << pid.value() << "\n";
  Manager manager({});
  // The pid file names a process that is not the proxy at this path. StopProxy reports NotFound
  // and leaves that process alone.
  EXPECT_TRUE(manager.StopProxy((dir / "cli-proxy-api").string()).Is(ErrorKind::NotFound));
  // The unrelated process is still alive.
  EXPECT_EQ(::kill(pid.value(), 0), 0);
  ::kill(pid.value(), SIGKILL);
}

}  // namespace
}  // namespace zelvik::providers::cliproxy
