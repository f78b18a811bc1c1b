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

// Scripted answers; every call is counted. Shared with the commands, which run on the
// test's thread (or one the test starts).
struct Script {
  // Taken by every scripted service except download, so the screen's tasks may call them from a
  // thread the test started; the tests read the fields afterwards without it.
  std::mutex mutex;
  // Must hold at least one status before the first probe, since the probe reads front() and
  // front() on an empty deque is undefined.
  std::deque<Status> probes;  // the last one repeats
  std::string installed;      // what findExe finds
  // pollCalls is also the number handed to poll, counting from 1 for the first poll.
  int probeCalls = 0, findCalls = 0, startCalls = 0, stopCalls = 0, loginCalls = 0, pollCalls = 0;
  std::vector<std::string> opened;
  std::vector<std::string> copied;
  Error openErr, copyErr;
  // Like probes, it needs one entry before the first link request.
  std::deque<Result<SignInLink>> links;  // the last one repeats
  // By default no poll ever completes, so a sign-in only ends by time-out unless a test replaces
  // this.
  std::function<Result<bool>(int call)> poll = [](int) { return Result<bool>(false); };
  // No default: a test that reaches the download stage must set it, because calling an empty
  // std::function throws bad_function_call.
  std::function<Result<std::string>(const Context&, const Sender<double>*)> download;
  Error startErr;
  std::vector<std::string> stopped;
  // Copied into Services when services() runs, so a test changes these before it constructs the
  // Screen.
  std::string address = "localhost:8317";
  int port = 8317;

  // Every lambda captures this, so the Script must outlive any Screen built from it; each test
  // declares the Script first.
  Services services() {
    Services s;
    s.probe = [this](const std::string&) {
      std::lock_guard lock(mutex);
      ++probeCalls;
      auto status = probes.front();
      // Pops only while more than one is left. For {StatusNotAuth, StatusRunning} the first probe
      // gets NotAuth and every later probe gets Running.
      if (probes.size() > 1) probes.pop_front();
      return status;
    };
    s.findExe = [this] {
      std::lock_guard lock(mutex);
      ++findCalls;
      return installed;
    };
    s.defaultInstallDir = [] { return std::filesystem::path("/home/me/.local/share/CLIProxy"); };
    // The install directory is dropped; the test's download sees only the context and the progress
    // sender.
    s.download = [this](const Context& ctx, const std::filesystem::path&, const Sender<double>* progress) {
      return download(ctx, progress);
    };
    s.start = [this](const std::string&) {
      std::lock_guard lock(mutex);
      ++startCalls;
      return startErr;
    };
    s.stop = [this](const std::string& exe) {
      std::lock_guard lock(mutex);
      ++stopCalls;
      stopped.push_back(exe);
      return Error();
    };
    s.loginURL = [this](const std::string&) {
      std::lock_guard lock(mutex);
      ++loginCalls;
      auto link = links.front();
      if (links.size() > 1) links.pop_front();
      return link;
    };
    s.pollAuth = [this](const std::string&, const std::string&) {
      int call;
      {
        std::lock_guard lock(mutex);
        call = ++pollCalls;
      }
      // Runs outside the lock: std::mutex is not recursive, so a poll callback that touched the
      // script under it would deadlock.
      return poll(call);
    };
    s.openURL = [this](const std::string& url) {
      std::lock_guard lock(mutex);
      opened.push_back(url);
      return openErr;
    };
    s.copy = [this](const std::string& text) {
      std::lock_guard lock(mutex);
      copied.push_back(text);
      return copyErr;
    };
    s.releasesPage = "https://github.com/router-for-me/CLIProxyAPI/releases";
    s.githubHost = "github.com";
    s.address = address;
    s.port = port;
    return s;
  }
};

// Wraps a SignInLink in a Result; tests change the URL or pass a blank state to reach the screen's
// checks on the link.
Result<SignInLink> Link(std::string url = "https://accounts.example/o?x=1", std::string state = "st-1") {
  return SignInLink{std::move(url), std::move(state)};
}

// The drawn text with each row trimmed and the rows joined: a link wrapped over several
// rows reads whole again.
std::string Unwrapped(const std::string& plain) {
  // Rows holding only spaces add nothing.
  std::string out;
  std::istringstream rows(plain);
  std::string row;
  while (std::getline(rows, row)) {
    auto first = row.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    out += row.substr(first, row.find_last_not_of(' ') - first + 1);
  }
  return out;
}

// Unwrapped loses a space that fell at a wrap point, so the texts on both sides of a comparison
// are stripped of every space.
std::string WithoutSpaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

// Fails once for each row wider than width, measured by ui::StringWidth, and prints that row.
void ExpectInside(const std::string& plain, int width) {
  std::istringstream rows(plain);
  std::string row;
  while (std::getline(rows, row)) EXPECT_LE(ui::StringWidth(row), width) << row;
}

// The pending tasks (ticks left out), in the order they were started.
std::vector<ui::Cmd> Tasks(ui::Headless& h) {
  std::vector<ui::Cmd> out;
  // Commands of any other kind taken here are discarded.
  for (auto& cmd : h.TakePending()) {
    if (cmd.GetKind() == ui::Cmd::Kind::Task) out.push_back(cmd);
  }
  return out;
}

// model is declared before h, so it is constructed first and h's constructor receives a
// constructed model.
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
  // A running, signed-in proxy never makes the screen look for the program.
  EXPECT_EQ(script.findCalls, 0);
  s.h.Key("enter");
  // Enter on the done stage emits DoneMsg a second time.
  EXPECT_EQ(CountEmitted<DoneMsg>(s.h), 2);
}

// The configured address and port, not the default ones, in every text.
TEST(ProxySetup, APortThatNeverOpensEndsInTheStartTimeout) {
  Script script;
  script.probes = {StatusNotRunning};
  script.installed = "/opt/proxy/cli-proxy-api";
  script.address = "127.0.0.1:9417";
  script.port = 9417;
  Screen s(script);
  EXPECT_THAT(s.h.Plain(), HasSubstr("Checking proxy on 127.0.0.1:9417..."));
  s.h.RunTasks();
  ASSERT_EQ(s.model.Stage(), stageStarting);
  EXPECT_EQ(script.startCalls, 1);
  // Before any wait the full 15 s is left.
  EXPECT_THAT(s.h.Plain(), HasSubstr("Waiting for port 9417... (15s remaining)"));
  EXPECT_THAT(s.h.Plain(), HasSubstr("/opt/proxy/cli-proxy-api"));
  s.h.Advance(800ms);
  s.h.Advance(800ms);
  EXPECT_EQ(s.model.StartAttempts(), 2);
  // 15 s minus 1.6 s is 13.4 s, drawn as 14s, so the remaining time is rounded up.
  EXPECT_THAT(s.h.Plain(), HasSubstr("(14s remaining)"));  // 1.6 s waited
  // Bounded at 40 ticks, so a screen that never times out fails the assertion below instead of
  // hanging. After 18 ticks 14.4 s have passed; the 19th tick reaches 15.2 s, past the limit.
  for (int i = 0; i < 40 && s.model.Stage() == stageStarting; ++i) s.h.Advance(800ms);
  ASSERT_EQ(s.model.Stage(), stageError);
  EXPECT_EQ(script.probeCalls, 1 + 19);  // the first probe, then 19 failed ones 800 ms apart
  EXPECT_EQ(s.model.ErrMsg(),
            "CLIProxyAPI did not start after 15s.\nPossible causes:\n  • config.yaml missing or invalid\n"
            "  • port 9417 blocked by firewall\n  • try running cli-proxy-api manually");
  EXPECT_THAT(s.h.Plain(), HasSubstr("Enter retry  S stop proxy  Esc back"));
  // Nothing drawn still carries the default port.
  EXPECT_THAT(s.h.Plain(), Not(HasSubstr("8317")));

  // Enter re-probes; this time the proxy answers signed in.
  script.probes = {StatusRunning};
  // Enter on the error stage probes again.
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
  // A start that fails goes straight to the error stage without waiting for the port.
  EXPECT_EQ(s.model.Stage(), stageError);
  EXPECT_THAT(s.h.Plain(), HasSubstr("✖ exec \"/opt/proxy/cli-proxy-api\": permission denied"));
}

TEST(ProxySetup, SignInOpensTheBrowserAndPollsUntilDone) {
  Script script;
  script.probes = {StatusNotAuth, StatusRunning};
  script.installed = "/opt/proxy/cli-proxy-api";
  script.links = {Link()};
  // Only the third poll reports success, so two 1200 ms ticks pass before the sign-in is done.
  script.poll = [](int call) { return Result<bool>(call == 3); };
  Screen s(script);
  s.h.RunTasks();
  ASSERT_EQ(s.model.Stage(), stageLoginNeeded);
  EXPECT_EQ(s.model.ExePath(), "/opt/proxy/cli-proxy-api");
  EXPECT_THAT(s.h.Plain(), HasSubstr("⚠ Not logged in to Antigravity yet."));
  EXPECT_THAT(s.h.Plain(), HasSubstr("Enter open browser  S stop proxy  Esc back"));
  s.h.Key("enter");
  s.h.RunTasks();
  EXPECT_EQ(s.model.Stage(), stageWaitLogin);
  EXPECT_EQ(script.opened, (std::vector<std::string>{"https://accounts.example/o?x=1"}));
  EXPECT_THAT(s.h.Plain(), HasSubstr("Timeout in 180s"));
  s.h.Advance(1200ms);
  // 180 s minus 1.2 s is 178.8 s, drawn as 179s.
  EXPECT_THAT(s.h.Plain(), HasSubstr("Timeout in 179s"));
  s.h.Advance(1200ms);
  EXPECT_THAT(s.h.Plain(), HasSubstr("Timeout in 178s"));
  s.h.Advance(1200ms);
  EXPECT_EQ(script.pollCalls, 3);
  EXPECT_EQ(s.model.Stage(), stageDone);
  EXPECT_EQ(CountEmitted<DoneMsg>(s.h), 1);
}

// Over SSH no browser opens here: the link is the only way in, so it is always shown whole
// and a key puts it on the clipboard (which reaches the user's own machine by OSC 52).
TEST(ProxySetup, TheSignInLinkIsShownAndCopiedWhetherOrNotABrowserOpened) {
  // The URL is much wider than 80 columns, so it must wrap; Unwrapped joins it back together for
  // the checks.
  const std::string url = "https://accounts.example/o/oauth2/auth?client_id=" + std::string(200, 'c') + "&state=st-1";
  struct Case {
    bool browser;
    Error copyErr;
    const char* heading;
    const char* copied;
  } cases[] = {
      {true, {}, "✔ Browser opened — log in with Google.", "✓ Link copied to the clipboard"},
      {false, {}, "Open this link in a browser and log in with Google:", "✓ Link copied to the clipboard"},
      {false, Error::New("no clipboard program and no terminal"), "Open this link in a browser",
       "✗ Clipboard: no clipboard program and no terminal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.copied);
    Script script;
    script.probes = {StatusNotAuth};
    script.links = {Link(url)};
    // A failing openURL stands for a machine where no browser opens.
    if (!c.browser) script.openErr = Error::New("could not open browser");
    script.copyErr = c.copyErr;
    Screen s(script, 80, 24);
    s.h.RunTasks();
    s.h.Key("enter");
    s.h.RunTasks();
    ASSERT_EQ(s.model.Stage(), stageWaitLogin);
    EXPECT_EQ(s.model.AuthURL(), url);
    auto plain = s.h.Plain();
    EXPECT_THAT(plain, HasSubstr(c.heading));
    EXPECT_THAT(Unwrapped(plain), HasSubstr(url));
    EXPECT_THAT(plain, HasSubstr("C copy link  S stop proxy  Esc back"));
    ExpectInside(plain, 80);
    s.h.Key("c");
    s.h.RunTasks();
    // The whole URL reaches the clipboard service in every case, including the one whose copy
    // fails.
    EXPECT_EQ(script.copied, std::vector<std::string>{url});
    EXPECT_THAT(s.h.Plain(), HasSubstr(c.copied));
    EXPECT_THAT(Unwrapped(s.h.Plain()), HasSubstr(url));
  }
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
  // 180 s of 1200 ms ticks is 150 polls. The loop allows 200 ticks, so it stops on the stage
  // change, not on its bound.
  EXPECT_EQ(script.pollCalls, 150);
  EXPECT_EQ(s.model.Stage(), stageError);
  EXPECT_EQ(s.model.ErrMsg(), "Antigravity login timed out. Retry and complete browser sign-in faster.");
  EXPECT_EQ(s.model.AuthAttempts(), 0);
}

TEST(ProxySetup, SignInFailures) {
  struct Case {
    std::deque<Result<SignInLink>> links;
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
    // A null poll keeps the default, which never completes.
    if (c.poll) script.poll = c.poll;
    Screen s(script);
    s.h.RunTasks();
    s.h.Key("enter");
    s.h.RunTasks();
    // The first three cases fail before any poll; this tick matters only for the fourth, whose
    // first poll returns the error.
    s.h.Advance(1200ms);
    EXPECT_EQ(s.model.Stage(), stageError);
    EXPECT_EQ(s.model.ErrMsg(), c.err);
    if (c.err.find("invalid oauth URL") != std::string::npos) {
      // A link whose scheme is refused is never passed to the browser.
      EXPECT_TRUE(script.opened.empty());
    }
  }
}

TEST(ProxySetup, ARefusedLinkRequestRestartsTheProxyOnce) {
  Script script;
  script.probes = {StatusNotAuth};
  script.installed = "/opt/proxy/cli-proxy-api";
  // Queued first, so the first link request is refused. Link() follows it and answers every later
  // request.
  auto refused = Error::Make(LinkRefused{401});
  script.links = {refused, Link()};
  Screen s(script);
  s.h.RunTasks();
  s.h.Key("enter");
  s.h.RunTasks();
  EXPECT_EQ(script.stopCalls, 1);
  EXPECT_EQ(script.startCalls, 1);
  EXPECT_EQ(script.loginCalls, 1);
  // The second link request comes on a later tick, after the restart.
  s.h.Advance(1500ms);
  EXPECT_EQ(script.loginCalls, 2);
  EXPECT_EQ(s.model.Stage(), stageWaitLogin);
  EXPECT_EQ(script.opened.size(), 1u);

  // Refused again after the restart: reported, not restarted a second time.
  Script again;
  again.probes = {StatusNotAuth};
  again.installed = "/opt/proxy/cli-proxy-api";
  // The refusal alone is queued, so it repeats after the restart too.
  again.links = {refused};
  Screen t(again);
  t.h.RunTasks();
  t.h.Key("enter");
  t.h.RunTasks();
  t.h.Advance(1500ms);
  // The one restart from the first refusal; the second refusal adds none.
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
  // With no program found, a refusal ends in the error stage without a start.
  EXPECT_EQ(none.startCalls, 0);
  EXPECT_EQ(u.model.Stage(), stageError);
}

TEST(ProxySetup, MissingProxyIsDownloadedThenStarted) {
  Script script;
  script.probes = {StatusNotRunning};
  int attempt = 0;
  // The first call fails with a two-line HostNotFound error. The second reports 25% and 50%, then
  // returns the installed path.
  script.download = [&](const Context&, const Sender<double>* progress) -> Result<std::string> {
    if (++attempt == 1) {
      return Error::New("download: could not resolve host: github.com\nsecond line", ErrorKind::HostNotFound);
    }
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
  // Both "b" and Enter opened the releases page.
  EXPECT_EQ(script.opened, (std::vector<std::string>(2, "https://github.com/router-for-me/CLIProxyAPI/releases")));

  s.h.Key("d");
  EXPECT_EQ(s.model.Stage(), stageDownloading);
  // 0% is drawn before any progress arrives.
  EXPECT_THAT(s.h.Plain(), HasSubstr("Downloading CLIProxyAPI... 0%"));
  EXPECT_THAT(s.h.Plain(), HasSubstr("/home/me/.local/share/CLIProxy"));
  s.h.RunTasks();
  ASSERT_EQ(s.model.Stage(), stageDownloadFailed);
  plain = s.h.Plain();
  EXPECT_THAT(plain, HasSubstr("✖ Auto-download failed:"));
  // Each line of the error is indented by two spaces.
  EXPECT_THAT(plain, HasSubstr("  download: could not resolve host: github.com"));
  EXPECT_THAT(plain, HasSubstr("  second line"));
  // The advice comes from the HostNotFound kind of the error.
  EXPECT_THAT(plain, HasSubstr("Tip: a firewall may be blocking github.com"));
  EXPECT_THAT(plain, HasSubstr("D    Retry auto-download"));

  // Upper-case "D" retries like lower-case "d".
  s.h.Key("D");
  // Progress arrives through the channel, one value per message.
  auto tasks = Tasks(s.h);
  ASSERT_EQ(tasks.size(), 2u);   // the download and the first drain
  // The drain task, tasks[1], is never run here. Only the download's result moves the screen on.
  s.h.Send(tasks[0].RunTask());  // the download; it fills the channel
  EXPECT_EQ(s.model.Stage(), stageStarting);
  EXPECT_EQ(s.model.ExePath(), "/home/me/.local/share/CLIProxy/cli-proxy-api");
  // Runs the start that the finished download asked for.
  s.h.RunTasks();
  EXPECT_EQ(script.startCalls, 1);
}

// A refused checksum says so, whole and without firewall advice; a failure to reach the
// release host gets the advice; every error is drawn whole, wrapped inside the screen.
TEST(ProxySetup, DownloadFailuresAreShownWholeAndExplainedByTheirKind) {
  const std::string asset = "CLIProxyAPI_6.1.2_linux_amd64.tar.gz";
  struct Case {
    Error err;
    const char* heading;
    const char* advice;  // "" for none
  } cases[] = {
      {Error::Make(ReleaseRefused{"checksum mismatch for " + asset + ": expected " + std::string(64, 'a') + ", got " +
                                  std::string(64, 'b')},
                   ErrorKind::InvalidInput),
       "✖ Download refused, nothing was installed:", "does not match the checksum published with the release"},
      {Error::New("download returned HTTP 404 for https://github.com/router-for-me/CLIProxyAPI/releases/download/"
                  "v6.1.2/" +
                  asset),
       "✖ Auto-download failed:", ""},
      {Wrap(Error::New("connect to github.com port 443: connection refused", ErrorKind::ConnectionRefused),
            "CLIProxyAPI"),
       "✖ Auto-download failed:", "Tip: a firewall may be blocking github.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heading);
    Script script;
    script.probes = {StatusNotRunning};
    // Captures c by reference, which holds because each Screen is destroyed before its loop
    // iteration ends.
    script.download = [&](const Context&, const Sender<double>*) -> Result<std::string> { return c.err; };
    Screen s(script, 80, 24);
    s.h.RunTasks();
    s.h.Key("d");
    s.h.RunTasks();
    ASSERT_EQ(s.model.Stage(), stageDownloadFailed);
    auto plain = s.h.Plain();
    EXPECT_THAT(plain, HasSubstr(c.heading));
    // Compared with spaces removed, because at 80 columns the 64-character checksums and the URL
    // are wrapped over several rows.
    EXPECT_THAT(WithoutSpaces(Unwrapped(plain)), HasSubstr(WithoutSpaces(c.err.Message())));
    if (*c.advice != '\0') {
      EXPECT_THAT(WithoutSpaces(Unwrapped(plain)), HasSubstr(WithoutSpaces(c.advice)));
    }
    // Any case whose advice does not mention the firewall must not show it at all, so the HTTP 404
    // from github.com gets no tip.
    if (std::string_view(c.advice).find("firewall") == std::string_view::npos) {
      EXPECT_THAT(plain, Not(HasSubstr("firewall")));
    }
    ExpectInside(plain, 80);
  }
}

TEST(ProxySetup, StoppingTheProxyAsksFirst) {
  Script script;
  script.probes = {StatusNotAuth};
  script.installed = "/opt/proxy/cli-proxy-api";
  Screen s(script);
  s.h.RunTasks();
  ASSERT_EQ(s.model.Stage(), stageLoginNeeded);
  s.h.Key("s");
  EXPECT_TRUE(s.model.ConfirmingStop());
  EXPECT_THAT(s.h.Plain(), HasSubstr("Stop CLIProxyAPI? It keeps running after zelvik exits until stopped."));
  // Anything but "y" keeps it running, Esc included (which then does not leave either).
  s.h.Key("esc");
  s.h.RunTasks();
  EXPECT_FALSE(s.model.ConfirmingStop());
  EXPECT_EQ(s.model.Stage(), stageLoginNeeded);
  EXPECT_EQ(script.stopCalls, 0);
  EXPECT_FALSE(zelvik::testing::LastEmitted<NavMsg>(s.h).has_value());

  // Upper-case "S" asks as well.
  s.h.Key("S");
  s.h.Key("y");
  s.h.RunTasks();
  EXPECT_EQ(script.stopped, std::vector<std::string>{"/opt/proxy/cli-proxy-api"});
  ASSERT_EQ(s.model.Stage(), stageStopped);
  EXPECT_THAT(s.h.Plain(), HasSubstr("■ CLIProxyAPI stopped."));
  EXPECT_THAT(s.h.Plain(), HasSubstr("Enter start  Esc back"));
  // It stays stopped until asked: Enter starts it again.
  script.probes = {StatusNotRunning};
  s.h.Key("enter");
  s.h.RunTasks();
  EXPECT_EQ(script.startCalls, 1);
  EXPECT_EQ(s.model.Stage(), stageStarting);

  // With nothing known to stop, "s" asks nothing.
  Script none;
  none.probes = {StatusNotRunning};
  // With no program installed the screen ends on the not-found stage, where there is nothing to
  // stop.
  Screen t(none);
  t.h.RunTasks();
  ASSERT_EQ(t.model.Stage(), stageNotFound);
  t.h.Key("s");
  EXPECT_FALSE(t.model.ConfirmingStop());
}

TEST(ProxySetup, ProgressMovesTheBar) {
  Script script;
  script.probes = {StatusNotRunning};
  std::atomic<bool> release{false};
  // Reports 50%, then blocks until the test releases it or the context ends, so it runs on its own
  // thread.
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
  // The drain runs on the test's thread and delivers the single value, 0.5.
  s.h.Send(children[1].RunTask());  // the drain: 0.5
  EXPECT_DOUBLE_EQ(s.model.DownloadPct(), 0.5);
  // A fraction of 0.5 is drawn as 50%.
  EXPECT_THAT(s.h.Plain(), HasSubstr("Downloading CLIProxyAPI... 50%"));
  // Set before join so the download returns; its message is never delivered.
  release = true;
  downloader.join();
}

TEST(ProxySetup, EscDuringADownloadCancelsIt) {
  Script script;
  script.probes = {StatusNotRunning};
  std::atomic<bool> sawCancel{false};
  script.download = [&](const Context& ctx, const Sender<double>*) -> Result<std::string> {
    // Blocks until the context ends; only the Esc below ends it, so without the cancellation join
    // would never return.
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
  // Leaving goes to the back target the Screen passed in.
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
  // A resize recomputes the bar: 41 columns give 32 and 40 give 24.
  s.h.Resize(40, 20);
  EXPECT_EQ(s.model.BarWidth(), 24);
}

TEST(ProxySetup, ServiceTextsAreCleanedAndKeptInsideTheFrame) {
  // A program path found on the disk, and an error text from the proxy.
  Script script;
  script.probes = {StatusNotRunning};
  // The path alone is over 100 columns, wider than the 60-column screen.
  script.installed = "/opt/" + std::string(100, 'p') + "/cli-proxy-api";
  Screen starting(script, 60, 30);
  starting.h.RunTasks();
  ASSERT_EQ(starting.model.Stage(), stageStarting);
  std::istringstream startLines(starting.h.Plain());
  std::string startLine;
  while (std::getline(startLines, startLine)) EXPECT_LE(ui::StringWidth(startLine), 60) << startLine;

  // The same Script serves the second screen, so installed is still set and the counters keep
  // counting.
  script.probes = {StatusNotAuth};
  // An OSC 52 clipboard sequence inside an error text that is also over 200 columns long.
  script.links = {Error::New("bad \x1b]52;c;aGk=\x07 " + std::string(200, 'y'))};
  Screen s(script, 60, 30);
  s.h.RunTasks();
  s.h.Key("enter");
  s.h.RunTasks();
  ASSERT_EQ(s.model.Stage(), stageError);
  // View is checked, not Plain, because the escape sequence has to be gone from the raw output.
  EXPECT_THAT(s.h.View(), Not(HasSubstr("\x1b]52")));
  std::istringstream lines(s.h.Plain());
  std::string line;
  while (std::getline(lines, line)) EXPECT_LE(ui::StringWidth(line), 60) << line;
}

}  // namespace
}  // namespace zelvik::screens::cliproxysetup
