// The local proxy setup screen through the headless driver, with the proxy's operations
// scripted: probes, starts and their port wait, the download and its cancellation, the
// sign-in with its polls, restart and time-outs, and what each stage draws.
#include "screens/cliproxysetup/cliproxysetup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>

#include "screens/msgs.h"
#include "support/emitted.h"
#include "ui/runtime/headless.h"
#include "ui/style/width.h"

namespace zelvik::screens::cliproxysetup {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
using zelvik::testing::CountEmitted;

// A sign-in link the proxy refused (it knows other credentials).
struct RefusedLink {
  std::string Message() const { return "management api returned HTTP 401"; }
};

// Scripted answers; every call is counted. Shared with the commands, which run on the
// test's thread (or one the test starts).
struct Script {
  std::mutex mutex;
  std::deque<Status> probes;  // the last one repeats
  std::string installed;      // what findExe finds
  int probeCalls = 0, findCalls = 0, startCalls = 0, stopCalls = 0, loginCalls = 0, pollCalls = 0;
  std::vector<std::string> opened;
  std::deque<Result<AntigravityAuthState>> links;  // the last one repeats
  std::function<Result<bool>(int call)> poll = [](int) { return Result<bool>(false); };
  std::function<Result<std::string>(const Context&, const Sender<double>*)> download;
  Error startErr;

  Services services() {
    Services s;
    s.probe = [this](const std::string&) {
      std::lock_guard lock(mutex);
      ++probeCalls;
      auto status = probes.front();
      if (probes.size() > 1) probes.pop_front();
      return status;
    };
    s.findExe = [this] {
      std::lock_guard lock(mutex);
      ++findCalls;
      return installed;
    };
    s.defaultInstallDir = [] { return std::filesystem::path("/home/me/.local/share/CLIProxy"); };
    s.download = [this](const Context& ctx, const std::filesystem::path&, const Sender<double>* progress) {
      return download(ctx, progress);
    };
    s.start = [this](const std::string&) {
      std::lock_guard lock(mutex);
      ++startCalls;
      return startErr;
    };
    s.stop = [this](const std::string&) {
      std::lock_guard lock(mutex);
      ++stopCalls;
      return Error();
    };
    s.loginURL = [this](const std::string&) {
      std::lock_guard lock(mutex);
      ++loginCalls;
      auto link = links.front();
      if (links.size() > 1) links.pop_front();
      return link;
    };
    s.loginRefused = [](const Error& err) { return err.As<RefusedLink>() != nullptr; };
    s.pollAuth = [this](const std::string&, const std::string&) {
      int call;
      {
        std::lock_guard lock(mutex);
        call = ++pollCalls;
      }
      return poll(call);
    };
    s.openURL = [this](const std::string& url) {
      std::lock_guard lock(mutex);
      opened.push_back(url);
      return Error();
    };
    s.releasesPage = "https://github.com/router-for-me/CLIProxyAPI/releases";
    s.githubHost = "github.com";
    s.programName = "cli-proxy-api";
    return s;
  }
};

Result<AntigravityAuthState> Link(std::string url = "https://accounts.example/o?x=1", std::string state = "st-1") {
  return AntigravityAuthState{std::move(url), std::move(state)};
}

// The pending tasks (ticks left out), in the order they were started.
std::vector<ui::Cmd> Tasks(ui::Headless& h) {
  std::vector<ui::Cmd> out;
  for (auto& cmd : h.TakePending()) {
    if (cmd.GetKind() == ui::Cmd::Kind::Task) out.push_back(cmd);
  }
  return out;
}

struct Screen {
  explicit Screen(Script& script, int width = 100, int height = 30)
      : model(script.services(), "http://localhost:8317", ScreenServicePicker, width, height) {
    h.Start();
  }
  Model model;
  ui::Headless h{model};
};

TEST(ProxySetup, ARunningSignedInProxyFinishesWithoutAKey) {
  Script script;
  script.probes = {StatusRunning};
  Screen s(script);
  EXPECT_THAT(s.h.Plain(), HasSubstr("Checking proxy on localhost:8317..."));
  EXPECT_EQ(CountEmitted<DoneMsg>(s.h), 1);
  EXPECT_EQ(s.model.Stage(), stageDone);
  EXPECT_THAT(s.h.Plain(), HasSubstr("✔ Connected to Antigravity!"));
  EXPECT_EQ(script.findCalls, 0);
  s.h.Key("enter");
  EXPECT_EQ(CountEmitted<DoneMsg>(s.h), 2);
}

TEST(ProxySetup, APortThatNeverOpensEndsInTheStartTimeout) {
  Script script;
  script.probes = {StatusNotRunning};
  script.installed = "/opt/proxy/cli-proxy-api";
  Screen s(script);
  s.h.RunTasks();
  ASSERT_EQ(s.model.Stage(), stageStarting);
  EXPECT_EQ(script.startCalls, 1);
  EXPECT_THAT(s.h.Plain(), HasSubstr("Waiting for port 8317... (15s remaining)"));
  EXPECT_THAT(s.h.Plain(), HasSubstr("/opt/proxy/cli-proxy-api"));
  s.h.Advance(800ms);
  s.h.Advance(800ms);
  EXPECT_EQ(s.model.StartAttempts(), 2);
  EXPECT_THAT(s.h.Plain(), HasSubstr("(14s remaining)"));  // 1.6 s waited
  for (int i = 0; i < 40 && s.model.Stage() == stageStarting; ++i) s.h.Advance(800ms);
  ASSERT_EQ(s.model.Stage(), stageError);
  EXPECT_EQ(script.probeCalls, 1 + 19);  // the first probe, then 19 failed ones 800 ms apart
  EXPECT_EQ(s.model.ErrMsg(),
            "CLIProxyAPI did not start after 15s.\nPossible causes:\n  • config.yaml missing or invalid\n"
            "  • port 8317 blocked by firewall\n  • try running cli-proxy-api manually");
  EXPECT_THAT(s.h.Plain(), HasSubstr("Enter retry  Esc back"));

  // Enter re-probes; this time the proxy answers signed in.
  script.probes = {StatusRunning};
  s.h.Key("enter");
  EXPECT_EQ(CountEmitted<DoneMsg>(s.h), 1);
  EXPECT_EQ(s.model.Stage(), stageDone);
}

TEST(ProxySetup, AFailedStartIsShown) {
  Script script;
  script.probes = {StatusNotRunning};
  script.installed = "/opt/proxy/cli-proxy-api";
  script.startErr = Error::New("exec \"/opt/proxy/cli-proxy-api\": permission denied");
  Screen s(script);
  s.h.RunTasks();
  EXPECT_EQ(s.model.Stage(), stageError);
  EXPECT_THAT(s.h.Plain(), HasSubstr("✖ exec \"/opt/proxy/cli-proxy-api\": permission denied"));
}

TEST(ProxySetup, SignInOpensTheBrowserAndPollsUntilDone) {
  Script script;
  script.probes = {StatusNotAuth, StatusRunning};
  script.installed = "/opt/proxy/cli-proxy-api";
  script.links = {Link()};
  script.poll = [](int call) { return Result<bool>(call == 3); };
  Screen s(script);
  s.h.RunTasks();
  ASSERT_EQ(s.model.Stage(), stageLoginNeeded);
  EXPECT_EQ(s.model.ExePath(), "/opt/proxy/cli-proxy-api");
  EXPECT_THAT(s.h.Plain(), HasSubstr("⚠ Not logged in to Antigravity yet."));
  EXPECT_THAT(s.h.Plain(), HasSubstr("Enter open browser  Esc back"));
  s.h.Key("enter");
  s.h.RunTasks();
  EXPECT_EQ(s.model.Stage(), stageWaitLogin);
  EXPECT_EQ(script.opened, (std::vector<std::string>{"https://accounts.example/o?x=1"}));
  EXPECT_THAT(s.h.Plain(), HasSubstr("Timeout in 180s"));
  s.h.Advance(1200ms);
  EXPECT_THAT(s.h.Plain(), HasSubstr("Timeout in 179s"));
  s.h.Advance(1200ms);
  EXPECT_THAT(s.h.Plain(), HasSubstr("Timeout in 178s"));
  s.h.Advance(1200ms);
  EXPECT_EQ(script.pollCalls, 3);
  EXPECT_EQ(s.model.Stage(), stageDone);
  EXPECT_EQ(CountEmitted<DoneMsg>(s.h), 1);
}

TEST(ProxySetup, ASignInNeverCompletedTimesOut) {
  Script script;
  script.probes = {StatusNotAuth};
  script.links = {Link()};
  Screen s(script);
  s.h.RunTasks();
  s.h.Key("enter");
  s.h.RunTasks();
  for (int i = 0; i < 200 && s.model.Stage() == stageWaitLogin; ++i) s.h.Advance(1200ms);
  EXPECT_EQ(script.pollCalls, 150);
  EXPECT_EQ(s.model.Stage(), stageError);
  EXPECT_EQ(s.model.ErrMsg(), "Antigravity login timed out. Retry and complete browser sign-in faster.");
  EXPECT_EQ(s.model.AuthAttempts(), 0);
}

TEST(ProxySetup, SignInFailures) {
  struct Case {
    std::deque<Result<AntigravityAuthState>> links;
    std::function<Result<bool>(int)> poll;
    std::string err;
  } cases[] = {
      {{Error::New("management api unreachable: connection refused")},
       nullptr,
       "Antigravity login start failed: management api unreachable: connection refused"},
      {{Link("file:///etc/passwd")},
       nullptr,
       "Antigravity login start failed: invalid oauth URL: \"file:///etc/passwd\""},
      {{Link("https://accounts.example/", "  ")}, nullptr, "Antigravity login failed: empty OAuth state"},
      {{Link()},
       [](int) { return Result<bool>(Error::New("antigravity auth failed: access_denied")); },
       "Antigravity login failed: antigravity auth failed: access_denied"},
  };
  for (auto& c : cases) {
    Script script;
    script.probes = {StatusNotAuth};
    script.links = c.links;
    if (c.poll) script.poll = c.poll;
    Screen s(script);
    s.h.RunTasks();
    s.h.Key("enter");
    s.h.RunTasks();
    s.h.Advance(1200ms);
    EXPECT_EQ(s.model.Stage(), stageError);
    EXPECT_EQ(s.model.ErrMsg(), c.err);
    if (c.err.find("invalid oauth URL") != std::string::npos) {
      EXPECT_TRUE(script.opened.empty());
    }
  }
}

TEST(ProxySetup, ARefusedLinkRequestRestartsTheProxyOnce) {
  Script script;
  script.probes = {StatusNotAuth};
  script.installed = "/opt/proxy/cli-proxy-api";
  auto refused = Error::Make(RefusedLink{});
  script.links = {refused, Link()};
  Screen s(script);
  s.h.RunTasks();
  s.h.Key("enter");
  s.h.RunTasks();
  EXPECT_EQ(script.stopCalls, 1);
  EXPECT_EQ(script.startCalls, 1);
  EXPECT_EQ(script.loginCalls, 1);
  s.h.Advance(1500ms);
  EXPECT_EQ(script.loginCalls, 2);
  EXPECT_EQ(s.model.Stage(), stageWaitLogin);
  EXPECT_EQ(script.opened.size(), 1u);

  // Refused again after the restart: reported, not restarted a second time.
  Script again;
  again.probes = {StatusNotAuth};
  again.installed = "/opt/proxy/cli-proxy-api";
  again.links = {refused};
  Screen t(again);
  t.h.RunTasks();
  t.h.Key("enter");
  t.h.RunTasks();
  t.h.Advance(1500ms);
  EXPECT_EQ(again.startCalls, 1);
  EXPECT_EQ(t.model.Stage(), stageError);
  EXPECT_EQ(t.model.ErrMsg(), "Antigravity login start failed: management api returned HTTP 401");

  // Without a known program there is nothing to restart.
  Script none;
  none.probes = {StatusNotAuth};
  none.links = {refused};
  Screen u(none);
  u.h.RunTasks();
  u.h.Key("enter");
  u.h.RunTasks();
  EXPECT_EQ(none.startCalls, 0);
  EXPECT_EQ(u.model.Stage(), stageError);
}

TEST(ProxySetup, MissingProxyIsDownloadedThenStarted) {
  Script script;
  script.probes = {StatusNotRunning};
  int attempt = 0;
  script.download = [&](const Context&, const Sender<double>* progress) -> Result<std::string> {
    if (++attempt == 1) return Error::New("download: could not resolve host: github.com\nsecond line");
    progress->TrySend(0.25);
    progress->TrySend(0.5);
    return std::string("/home/me/.local/share/CLIProxy/cli-proxy-api");
  };
  Screen s(script);
  s.h.RunTasks();
  ASSERT_EQ(s.model.Stage(), stageNotFound);
  auto plain = s.h.Plain();
  EXPECT_THAT(plain, HasSubstr("⚠ CLIProxyAPI not found on this machine."));
  EXPECT_THAT(plain, HasSubstr("D    Auto-download from GitHub (~13 MB)"));
  EXPECT_THAT(plain, HasSubstr("After manual install: run cli-proxy-api, come back here."));
  EXPECT_THAT(plain, Not(HasSubstr(".exe")));

  s.h.Key("b");
  s.h.Key("enter");
  s.h.RunTasks();
  EXPECT_EQ(script.opened, (std::vector<std::string>(2, "https://github.com/router-for-me/CLIProxyAPI/releases")));

  s.h.Key("d");
  EXPECT_EQ(s.model.Stage(), stageDownloading);
  EXPECT_THAT(s.h.Plain(), HasSubstr("Downloading CLIProxyAPI... 0%"));
  EXPECT_THAT(s.h.Plain(), HasSubstr("/home/me/.local/share/CLIProxy"));
  s.h.RunTasks();
  ASSERT_EQ(s.model.Stage(), stageDownloadFailed);
  plain = s.h.Plain();
  EXPECT_THAT(plain, HasSubstr("✖ Auto-download failed:"));
  EXPECT_THAT(plain, HasSubstr("  download: could not resolve host: github.com "));
  EXPECT_THAT(plain, Not(HasSubstr("second line")));
  EXPECT_THAT(plain, HasSubstr("github.com"));
  EXPECT_THAT(plain, HasSubstr("D    Retry auto-download"));

  s.h.Key("D");
  // Progress arrives through the channel, one value per message.
  auto tasks = Tasks(s.h);
  ASSERT_EQ(tasks.size(), 2u);   // the download and the first drain
  s.h.Send(tasks[0].RunTask());  // the download; it fills the channel
  EXPECT_EQ(s.model.Stage(), stageStarting);
  EXPECT_EQ(s.model.ExePath(), "/home/me/.local/share/CLIProxy/cli-proxy-api");
  s.h.RunTasks();
  EXPECT_EQ(script.startCalls, 1);
}

TEST(ProxySetup, ProgressMovesTheBar) {
  Script script;
  script.probes = {StatusNotRunning};
  std::atomic<bool> release{false};
  script.download = [&](const Context& ctx, const Sender<double>* progress) -> Result<std::string> {
    progress->TrySend(0.5);
    while (!release && !ctx.Done()) std::this_thread::sleep_for(1ms);
    return Error::New("stopped");
  };
  Screen s(script);
  s.h.RunTasks();
  s.h.Key("d");
  auto children = Tasks(s.h);
  ASSERT_EQ(children.size(), 2u);
  ui::Msg doneMsg;
  std::thread downloader([&] { doneMsg = children[0].RunTask(); });
  s.h.Send(children[1].RunTask());  // the drain: 0.5
  EXPECT_DOUBLE_EQ(s.model.DownloadPct(), 0.5);
  EXPECT_THAT(s.h.Plain(), HasSubstr("Downloading CLIProxyAPI... 50%"));
  release = true;
  downloader.join();
}

TEST(ProxySetup, EscDuringADownloadCancelsIt) {
  Script script;
  script.probes = {StatusNotRunning};
  std::atomic<bool> sawCancel{false};
  script.download = [&](const Context& ctx, const Sender<double>*) -> Result<std::string> {
    ctx.Wait();
    sawCancel = ctx.Err().Is(ErrorKind::Cancelled);
    return ctx.Err();
  };
  Screen s(script);
  s.h.RunTasks();
  s.h.Key("d");
  auto children = Tasks(s.h);
  ASSERT_EQ(children.size(), 2u);
  std::thread downloader([task = children[0]] { task.RunTask(); });
  s.h.Key("esc");
  downloader.join();
  EXPECT_TRUE(sawCancel);
  auto nav = zelvik::testing::LastEmitted<NavMsg>(s.h);
  ASSERT_TRUE(nav);
  EXPECT_EQ(nav->Screen, ScreenServicePicker);
}

TEST(ProxySetup, BarWidthFollowsTheTerminal) {
  struct Case {
    int width, bar;
  } cases[] = {{120, 48}, {61, 48}, {60, 32}, {41, 32}, {40, 24}, {20, 24}};
  for (const auto& c : cases) EXPECT_EQ(barWidth(c.width), c.bar) << c.width;
  Script script;
  script.probes = {StatusRunning};
  Screen s(script, 41, 20);
  EXPECT_EQ(s.model.BarWidth(), 32);
  s.h.Resize(40, 20);
  EXPECT_EQ(s.model.BarWidth(), 24);
}

TEST(ProxySetup, ServiceTextsAreCleanedAndKeptInsideTheFrame) {
  EXPECT_EQ(firstLine("\nwhole text"), "\nwhole text");
  EXPECT_EQ(firstLine(std::string(80, 'x')), std::string(68, 'x') + "...");
  // A program path found on the disk, and an error text from the proxy.
  Script script;
  script.probes = {StatusNotRunning};
  script.installed = "/opt/" + std::string(100, 'p') + "/cli-proxy-api";
  Screen starting(script, 60, 30);
  starting.h.RunTasks();
  ASSERT_EQ(starting.model.Stage(), stageStarting);
  std::istringstream startLines(starting.h.Plain());
  std::string startLine;
  while (std::getline(startLines, startLine)) EXPECT_LE(ui::StringWidth(startLine), 60) << startLine;

  script.probes = {StatusNotAuth};
  script.links = {Error::New("bad \x1b]52;c;aGk=\x07 " + std::string(200, 'y'))};
  Screen s(script, 60, 30);
  s.h.RunTasks();
  s.h.Key("enter");
  s.h.RunTasks();
  ASSERT_EQ(s.model.Stage(), stageError);
  EXPECT_THAT(s.h.View(), Not(HasSubstr("\x1b]52")));
  std::istringstream lines(s.h.Plain());
  std::string line;
  while (std::getline(lines, line)) EXPECT_LE(ui::StringWidth(line), 60) << line;
}

}  // namespace
}  // namespace zelvik::screens::cliproxysetup
