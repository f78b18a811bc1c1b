// Running outside programs: lookup, collected output, status, environment, input,
// detached starts and ending whole process groups when the context ends.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace zelvik::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zelvik-process-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

ProcessOptions Shell(const std::string& script) {
  ProcessOptions options;
  options.argv = {"sh", "-c", script};
  return options;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A process that is gone or only waits to be reaped by init.
bool ProcessGone(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

TEST(LookPath, FindsProgramsOnThePathAndRejectsUnknownOnes) {
  auto sh = LookPath("sh");
  ASSERT_TRUE(sh.ok()) << sh.err.Message();
  EXPECT_TRUE(fs::path(sh.value).is_absolute());
  EXPECT_EQ(fs::path(sh.value).filename(), "sh");

  auto missing = LookPath("zelvik-no-such-program");
  EXPECT_TRUE(missing.err.Is(ErrorKind::NotFound));
  EXPECT_EQ(missing.err.Message(), "exec: \"zelvik-no-such-program\": executable file not found in $PATH");

  EXPECT_TRUE(LookPath(sh.value).ok());
  EXPECT_TRUE(LookPath("/etc/passwd").err.Is(ErrorKind::NotFound));  // not executable
}

TEST(Run, CollectsBothStreamsAndTheExitStatus) {
  auto result = platform::Run(Context::Background(), Shell("echo out; echo err >&2; exit 3"));
  EXPECT_EQ(result.value.out, "out\n");
  EXPECT_EQ(result.value.err, "err\n");
  EXPECT_EQ(result.value.status.code, 3);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.err.Message(), "exit status 3");
  ASSERT_NE(result.err.As<ExitStatus>(), nullptr);
  EXPECT_EQ(result.err.As<ExitStatus>()->code, 3);

  auto fine = platform::Run(Context::Background(), Shell("printf ok"));
  ASSERT_TRUE(fine.ok()) << fine.err.Message();
  EXPECT_EQ(fine.value.out, "ok");
  EXPECT_TRUE(fine.value.status.Success());
}

TEST(Run, CombinesStreamsInArrivalOrder) {
  auto options = Shell("echo one; echo two >&2; echo three");
  options.combineOutput = true;
  auto result = platform::Run(Context::Background(), options);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value.out, "one\ntwo\nthree\n");
  EXPECT_EQ(result.value.err, "");
}

TEST(Run, AppliesEnvironmentWorkingDirectoryAndInput) {
  TempDir dir;
  auto options = Shell("printf '%s|%s|' \"$ZELVIK_TEST_VALUE\" \"$(pwd -P)\"; cat");
  options.env = {{"ZELVIK_TEST_VALUE", "a b"}};
  options.dir = dir.path().string();
  options.stdinText = std::string("from stdin");
  auto result = platform::Run(Context::Background(), options);
  ASSERT_TRUE(result.ok()) << result.err.Message();
  EXPECT_EQ(result.value.out, "a b|" + fs::canonical(dir.path()).string() + "|from stdin");
}

TEST(Run, StandardInputIsEmptyByDefault) {
  auto result = platform::Run(Context::Background(), Shell("cat; echo done"));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value.out, "done\n");
}

TEST(Run, LargeInputToAProgramThatStopsReadingDoesNotHurtUs) {
  auto options = Shell("head -c 10");
  options.stdinText = std::string(4 << 20, 'x');
  auto result = platform::Run(Context::Background(), options);
  ASSERT_TRUE(result.ok()) << result.err.Message();
  EXPECT_EQ(result.value.out, std::string(10, 'x'));
}

TEST(Run, KeepsOnlyTheCappedPartOfLargeOutput) {
  auto options = Shell("head -c 300000 /dev/zero | tr '\\0' a; echo tail >&2");
  options.outputLimit = 1000;
  auto result = platform::Run(Context::Background(), options);
  ASSERT_TRUE(result.ok()) << result.err.Message();
  EXPECT_EQ(result.value.out, std::string(1000, 'a'));
  EXPECT_TRUE(result.value.outTruncated);
  EXPECT_EQ(result.value.err, "tail\n");
  EXPECT_FALSE(result.value.errTruncated);
}

TEST(Run, ReportsStartFailures) {
  ProcessOptions options;
  options.argv = {"zelvik-no-such-program"};
  EXPECT_TRUE(platform::Run(Context::Background(), options).err.Is(ErrorKind::NotFound));

  auto badDir = Shell("true");
  badDir.dir = "/nonexistent/zelvik";
  auto result = platform::Run(Context::Background(), badDir);
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.err.Message().find("chdir /nonexistent/zelvik"), std::string::npos);

  EXPECT_TRUE(platform::Run(Context::Background(), ProcessOptions{}).err.Is(ErrorKind::InvalidInput));
}

TEST(Run, EndingTheContextKillsTheWholeProcessGroup) {
  TempDir dir;
  auto pidFile = dir.path() / "child.pid";
  auto options = Shell("sleep 60 & echo $! > '" + pidFile.string() + "'; echo started; wait");
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 500ms);
  auto start = std::chrono::steady_clock::now();
  auto result = platform::Run(ctx, options);
  auto elapsed = std::chrono::steady_clock::now() - start;

  EXPECT_TRUE(result.err.Is(ErrorKind::DeadlineExceeded)) << result.err.Message();
  EXPECT_EQ(result.value.out, "started\n");  // what arrived before the end is kept
  EXPECT_LT(elapsed, 15s);
  int child = std::stoi(ReadFile(pidFile));
  EXPECT_TRUE(WaitUntil([&] { return ProcessGone(child); })) << "background child " << child << " survived";
}

TEST(Run, AProgramThatIgnoresTheSignalIsKilledAfterTheGrace) {
  auto options = Shell("trap '' TERM; echo ready; while :; do sleep 1; done");
  options.killGrace = 300ms;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::thread canceller([&, cancelFn = cancel] {
    std::this_thread::sleep_for(300ms);
    cancelFn();
  });
  auto start = std::chrono::steady_clock::now();
  auto result = platform::Run(ctx, options);
  canceller.join();
  EXPECT_TRUE(result.err.Is(ErrorKind::Cancelled)) << result.err.Message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}

TEST(Run, DoesNotWaitForeverForBackgroundChildrenHoldingTheOutput) {
  TempDir dir;
  auto pidFile = dir.path() / "child.pid";
  auto options = Shell("sleep 30 & echo $! > '" + pidFile.string() + "'; echo hi");
  options.waitDelay = 200ms;
  auto start = std::chrono::steady_clock::now();
  auto result = platform::Run(Context::Background(), options);
  EXPECT_TRUE(result.ok()) << result.err.Message();
  EXPECT_EQ(result.value.out, "hi\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  ::kill(std::stoi(ReadFile(pidFile)), SIGKILL);
}

TEST(RunAttached, WaitsAndReportsTheStatus) {
  EXPECT_TRUE(RunAttached(Context::Background(), Shell("exit 0")).ok());
  auto err = RunAttached(Context::Background(), Shell("exit 4"));
  EXPECT_EQ(err.Message(), "exit status 4");

  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 300ms);
  auto options = Shell("exec sleep 60");
  options.killGrace = 200ms;
  EXPECT_TRUE(RunAttached(ctx, options).Is(ErrorKind::DeadlineExceeded));
}

TEST(StartDetached, RunsInItsOwnSessionAndIsReaped) {
  TempDir dir;
  auto marker = dir.path() / "marker";
  auto options = Shell("sleep 0.5; echo done > '" + marker.string() + "'");
  auto pid = StartDetached(options);
  ASSERT_TRUE(pid.ok()) << pid.err.Message();
  EXPECT_EQ(::getsid(pid.value), pid.value);
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(marker) && ReadFile(marker) == "done\n"; }));
  // Reaped by us: no zombie is left behind once it has finished.
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists("/proc/" + std::to_string(pid.value)); }));

  ProcessOptions missing;
  missing.argv = {"zelvik-no-such-program"};
  EXPECT_FALSE(StartDetached(missing).ok());
}

TEST(StartDetached, OutlivesTheProgramThatStartedIt) {
  // The starter runs in a child process that exits at once. "threadsafe" re-runs this
  // binary for it (instead of forking a copy of our threads), so the child finds the
  // parent's folder in the environment rather than making its own.
  const char* inherited = std::getenv("ZELVIK_TEST_DETACHED_MARKER");
  std::optional<TempDir> dir;
  fs::path marker;
  if (inherited != nullptr) {
    marker = inherited;
  } else {
    dir.emplace();
    marker = dir->path() / "marker";
    ::setenv("ZELVIK_TEST_DETACHED_MARKER", marker.c_str(), 1);
  }
  auto options = Shell("sleep 1; echo alive > '" + marker.string() + "'");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto started = StartDetached(options);
        std::_Exit(started.ok() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv("ZELVIK_TEST_DETACHED_MARKER");
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(marker) && ReadFile(marker) == "alive\n"; }));
}

TEST(StopDetached, EndsOnlyTheProgramItWasGiven) {
  ProcessOptions options;
  options.argv = {"sleep", "30"};
  auto pid = StartDetached(options);
  ASSERT_TRUE(pid.ok()) << pid.err.Message();
  auto sleepPath = LookPath("sleep");
  ASSERT_TRUE(sleepPath.ok());
  auto alive = [&] { return ::kill(pid.value, 0) == 0; };
  // An id that now belongs to some other program is left alone.
  auto refused = StopDetached(pid.value, "/usr/bin/zelvik-not-this-one");
  EXPECT_TRUE(refused.Is(ErrorKind::NotFound)) << refused.Message();
  EXPECT_TRUE(alive());
  EXPECT_FALSE(StopDetached(pid.value, sleepPath.value));
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists("/proc/" + std::to_string(pid.value)); }));
  // Already gone: nothing to do, no error.
  EXPECT_FALSE(StopDetached(pid.value, sleepPath.value));
}

}  // namespace
}  // namespace zelvik::platform
