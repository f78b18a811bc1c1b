// Running outside programs: lookup, collected output, status, environment, input,
// detached starts and ending whole process groups when the context ends.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "support/temp_home.h"

namespace zelvik::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TempDir {
 public:
  // Each test gets its own folder, removed with everything in it on destruction. The error_code
  // form keeps a failed removal from throwing.
  TempDir() : path_(testing::MakeTempDir("zelvik-process")) {}
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The tests below drive programs through sh scripts; Windows has its own tests further on.
[[maybe_unused]] constexpr const char* kPosixShell = "drives programs through POSIX sh scripts";

#ifndef _WIN32
// The program is named "sh" rather than by a path, so it is found through PATH.
ProcessOptions Shell(const std::string& script) {
  ProcessOptions options;
  options.argv = {"sh", "-c", script};
  return options;
}
#endif

// Returns an empty string when the file cannot be opened, which the polling below treats as not
// ready.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A process that is gone or only waits to be reaped by init.
bool ProcessGone(int pid) {
#ifdef _WIN32
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
#endif
  // The process exists while /proc/<pid>/stat does.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The state letter follows ") " after the command name. rfind takes the last parenthesis because
  // the name itself may contain one. For "123 (sleep) Z ...", close is 10 and line[12] is 'Z'.
  auto close = line.rfind(')');
  // A zombie counts as gone: it has ended and only waits to be reaped.
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  // Polls every 20 ms until the limit, then checks once more, so a condition met at the very end
  // still counts.
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

TEST(LookPath, FindsProgramsOnThePathAndRejectsUnknownOnes) {
#ifdef _WIN32
  GTEST_SKIP() << kPosixShell;
#else
  auto sh = LookPath("sh");
  ASSERT_TRUE(sh.ok()) << sh.error().Message();
  EXPECT_TRUE(fs::path(sh.value()).is_absolute());
  EXPECT_EQ(fs::path(sh.value()).filename(), "sh");

  auto missing = LookPath("zelvik-no-such-program");
  EXPECT_TRUE(missing.error().Is(ErrorKind::NotFound));
  // The error quotes the program name and names $PATH.
  EXPECT_EQ(missing.error().Message(), "exec: \"zelvik-no-such-program\": executable file not found in $PATH");

  // A path that already names an executable is accepted as it is.
  EXPECT_TRUE(LookPath(sh.value()).ok());
  // The file exists but has no execute bit, so it is not found as a program.
  EXPECT_TRUE(LookPath("/etc/passwd").error().Is(ErrorKind::NotFound));  // not executable
#endif
}

TEST(Run, CollectsBothStreamsAndTheExitStatus) {
#ifdef _WIN32
  GTEST_SKIP() << kPosixShell;
#else
  // A non-zero exit still fills both streams and the status. The error reads "exit status N" and
  // carries the ExitStatus itself.
  auto result = platform::Run(Context::Background(), Shell("echo out; echo err >&2; exit 3"));
  EXPECT_EQ(result.output.out, "out\n");
  EXPECT_EQ(result.output.err, "err\n");
  EXPECT_EQ(result.output.status.code, 3);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.err.Message(), "exit status 3");
  ASSERT_NE(result.err.As<ExitStatus>(), nullptr);
  EXPECT_EQ(result.err.As<ExitStatus>()->code, 3);

  auto fine = platform::Run(Context::Background(), Shell("printf ok"));
  ASSERT_TRUE(fine.ok()) << fine.err.Message();
  EXPECT_EQ(fine.output.out, "ok");
  EXPECT_TRUE(fine.output.status.Success());
#endif
}

TEST(Run, CombinesStreamsInArrivalOrder) {
#ifdef _WIN32
  GTEST_SKIP() << kPosixShell;
#else
  auto options = Shell("echo one; echo two >&2; echo three");
  // Both streams go into out in the order written, leaving err empty.
  options.combineOutput = true;
  auto result = platform::Run(Context::Background(), options);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.output.out, "one\ntwo\nthree\n");
  EXPECT_EQ(result.output.err, "");
#endif
}

TEST(Run, AppliesEnvironmentWorkingDirectoryAndInput) {
#ifdef _WIN32
  GTEST_SKIP() << kPosixShell;
#else
  TempDir dir;
  // pwd -P prints the folder with symlinks resolved, so the expectation uses fs::canonical. cat
  // then copies the given input with no newline after it.
  auto options = Shell("printf '%s|%s|' \"$ZELVIK_TEST_VALUE\" \"$(pwd -P)\"; cat");
  // A value with a space must reach the program intact.
  options.env = {{"ZELVIK_TEST_VALUE", "a b"}};
  options.dir = dir.path().string();
  options.stdinText = std::string("from stdin");
  auto result = platform::Run(Context::Background(), options);
  ASSERT_TRUE(result.ok()) << result.err.Message();
  EXPECT_EQ(result.output.out, "a b|" + fs::canonical(dir.path()).string() + "|from stdin");
#endif
}

TEST(Run, StandardInputIsEmptyByDefault) {
#ifdef _WIN32
  GTEST_SKIP() << kPosixShell;
#else
  // If standard input were left open, cat could wait forever. With empty input it ends at once and
  // "done" follows.
  auto result = platform::Run(Context::Background(), Shell("cat; echo done"));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.output.out, "done\n");
#endif
}

TEST(Run, LargeInputToAProgramThatStopsReadingDoesNotHurtUs) {
#ifdef _WIN32
  GTEST_SKIP() << kPosixShell;
#else
  auto options = Shell("head -c 10");
  // 4 << 20 is 4 MiB, far more than head reads. Once head exits, writing the rest meets a closed
  // pipe, and Run must still report success.
  options.stdinText = std::string(4 << 20, 'x');
  auto result = platform::Run(Context::Background(), options);
  ASSERT_TRUE(result.ok()) << result.err.Message();
  EXPECT_EQ(result.output.out, std::string(10, 'x'));
#endif
}

TEST(Run, KeepsOnlyTheCappedPartOfLargeOutput) {
#ifdef _WIN32
  GTEST_SKIP() << kPosixShell;
#else
  // 300000 bytes go to stdout, then five to stderr. Only 1000 are kept, yet "tail" must arrive:
  // output past the cap is still read and dropped, or the writer would block on a full pipe and
  // never reach the echo.
  auto options = Shell("head -c 300000 /dev/zero | tr '\\0' a; echo tail >&2");
  options.outputLimit = 1000;
  auto result = platform::Run(Context::Background(), options);
  ASSERT_TRUE(result.ok()) << result.err.Message();
  EXPECT_EQ(result.output.out, std::string(1000, 'a'));
  EXPECT_TRUE(result.output.outTruncated);
  EXPECT_EQ(result.output.err, "tail\n");
  // The cap applies to each stream separately, so the five bytes of err stay whole.
  EXPECT_FALSE(result.output.errTruncated);
#endif
}

TEST(Run, ReportsStartFailures) {
#ifdef _WIN32
  GTEST_SKIP() << kPosixShell;
#else
  ProcessOptions options;
  options.argv = {"zelvik-no-such-program"};
  // A program not on PATH fails with NotFound before anything starts.
  EXPECT_TRUE(platform::Run(Context::Background(), options).err.Is(ErrorKind::NotFound));

  auto badDir = Shell("true");
  badDir.dir = "/nonexistent/zelvik";
  auto result = platform::Run(Context::Background(), badDir);
  EXPECT_FALSE(result.ok());
  // A missing working folder is reported with the chdir that failed.
  EXPECT_NE(result.err.Message().find("chdir /nonexistent/zelvik"), std::string::npos);

  // No argv at all is invalid input.
  EXPECT_TRUE(platform::Run(Context::Background(), ProcessOptions{}).err.Is(ErrorKind::InvalidInput));
#endif
}

TEST(Run, EndingTheContextKillsTheWholeProcessGroup) {
#ifdef _WIN32
  GTEST_SKIP() << kPosixShell;
#else
  TempDir dir;
  auto pidFile = dir.path() / "child.pid";
  // sh starts a background sleep, writes its pid, prints "started" and waits for it, so the run
  // lasts until the context ends.
  auto options = Shell("sleep 60 & echo $! > '" + pidFile.string() + "'; echo started; wait");
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 500ms);
  auto start = std::chrono::steady_clock::now();
  auto result = platform::Run(ctx, options);
  auto elapsed = std::chrono::steady_clock::now() - start;

  // A deadline ends the run with DeadlineExceeded, not an exit status.
  EXPECT_TRUE(result.err.Is(ErrorKind::DeadlineExceeded)) << result.err.Message();
  EXPECT_EQ(result.output.out, "started\n");  // what arrived before the end is kept
  EXPECT_LT(elapsed, 15s);
  int child = std::stoi(ReadFile(pidFile));
  // Killing sh alone would leave sleep running, so its end shows the whole group was signalled. It
  // may linger as a zombie, which ProcessGone counts as gone.
  EXPECT_TRUE(WaitUntil([&] { return ProcessGone(child); })) << "background child " << child << " survived";
#endif
}

TEST(Run, AProgramThatIgnoresTheSignalIsKilledAfterTheGrace) {
#ifdef _WIN32
  GTEST_SKIP() << kPosixShell;
#else
  // trap '' TERM makes the shell ignore SIGTERM, so only the kill after killGrace (300 ms) can end
  // it.
  auto options = Shell("trap '' TERM; echo ready; while :; do sleep 1; done");
  options.killGrace = 300ms;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // Structured bindings cannot be captured by a lambda in C++17, so cancel is copied into an
  // init-capture.
  std::thread canceller([&, cancelFn = cancel] {
    std::this_thread::sleep_for(300ms);
    cancelFn();
  });
  auto start = std::chrono::steady_clock::now();
  auto result = platform::Run(ctx, options);
  canceller.join();
  // A run ended by cancel, rather than by a deadline, is reported as Cancelled.
  EXPECT_TRUE(result.err.Is(ErrorKind::Cancelled)) << result.err.Message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
#endif
}

TEST(Run, DoesNotWaitForeverForBackgroundChildrenHoldingTheOutput) {
#ifdef _WIN32
  GTEST_SKIP() << kPosixShell;
#else
  TempDir dir;
  auto pidFile = dir.path() / "child.pid";
  // The background sleep inherits the output pipe and keeps it open after sh exits. waitDelay
  // bounds how long Run waits for that pipe once the program itself has ended.
  auto options = Shell("sleep 30 & echo $! > '" + pidFile.string() + "'; echo hi");
  options.waitDelay = 200ms;
  auto start = std::chrono::steady_clock::now();
  auto result = platform::Run(Context::Background(), options);
  EXPECT_TRUE(result.ok()) << result.err.Message();
  EXPECT_EQ(result.output.out, "hi\n");
  // The sleep still holding the pipe is killed after the checks.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  ::kill(std::stoi(ReadFile(pidFile)), SIGKILL);
#endif
}

TEST(RunAttached, WaitsAndReportsTheStatus) {
#ifdef _WIN32
  GTEST_SKIP() << kPosixShell;
#else
  // RunAttached returns only an Error: success, "exit status N", or the context's kind.
  EXPECT_TRUE(RunAttached(Context::Background(), Shell("exit 0")).ok());
  auto err = RunAttached(Context::Background(), Shell("exit 4"));
  EXPECT_EQ(err.Message(), "exit status 4");

  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 300ms);
  // exec replaces the shell with sleep, so the signal reaches sleep itself.
  auto options = Shell("exec sleep 60");
  options.killGrace = 200ms;
  EXPECT_TRUE(RunAttached(ctx, options).Is(ErrorKind::DeadlineExceeded));
#endif
}

TEST(StartDetached, RunsInItsOwnSessionAndIsReaped) {
#ifdef _WIN32
  GTEST_SKIP() << kPosixShell;
#else
  TempDir dir;
  auto marker = dir.path() / "marker";
  auto options = Shell("sleep 0.5; echo done > '" + marker.string() + "'");
  // StartDetached returns the process id without waiting for the program.
  auto pid = StartDetached(options);
  ASSERT_TRUE(pid.ok()) << pid.error().Message();
  // getsid equal to the pid means the program leads a session of its own.
  EXPECT_EQ(::getsid(pid.value()), pid.value());
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(marker) && ReadFile(marker) == "done\n"; }));
  // Reaped by us: no zombie is left behind once it has finished.
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists("/proc/" + std::to_string(pid.value())); }));

  ProcessOptions missing;
  missing.argv = {"zelvik-no-such-program"};
  // A program that cannot be found is reported when the start is tried.
  EXPECT_FALSE(StartDetached(missing).ok());
#endif
}

TEST(StartDetached, OutlivesTheProgramThatStartedIt) {
#ifdef _WIN32
  GTEST_SKIP() << kPosixShell;
#else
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
  // The threadsafe style re-runs the binary for the child, which reaches this point again with the
  // variable already set.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // _Exit ends the child at once, without destructors or test teardown, so its exit code says only
  // whether the start succeeded.
  EXPECT_EXIT(
      {
        auto started = StartDetached(options);
        std::_Exit(started.ok() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv("ZELVIK_TEST_DETACHED_MARKER");
  // The starter has already exited, so "alive" appears a second later only if the detached program
  // outlived it.
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(marker) && ReadFile(marker) == "alive\n"; }));
#endif
}

#ifdef _WIN32
// The same behaviours on Windows. Small programs are this test program itself, started
// again with ZELVIK_PROCESS_HELPER naming what it should do; cmd.exe runs the rest.

void WriteAll(HANDLE out, std::string_view data) {
  DWORD n = 0;
  // WriteFile may write less than asked, so the loop resumes at the new offset. A failed write
  // ends it silently.
  for (std::size_t offset = 0; offset < data.size(); offset += n) {
    if (!WriteFile(out, data.data() + offset, static_cast<DWORD>(data.size() - offset), &n, nullptr)) return;
  }
}

// Starts this program again as a silent "sleep" helper that inherits our standard
// handles, and writes its process id to ZELVIK_PROCESS_PID_FILE.
void StartSleepingChild() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // Set in our own environment so the child inherits it and runs as the sleep helper.
  SetEnvironmentVariableW(L"ZELVIK_PROCESS_HELPER", L"sleep");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // With inheritance on, the child holds our standard handles and keeps any pipe behind them open
  // while it sleeps.
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  std::wstring line = L"helper";
  // Exit code 90 marks a failed start of the child.
  if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) std::exit(90);
  // Written whole under another name first: the test acts as soon as the file is there.
  const fs::path pidFile = std::getenv("ZELVIK_PROCESS_PID_FILE");
  std::ofstream(fs::path(pidFile).concat(".tmp")) << pi.dwProcessId << "\n";
  fs::rename(fs::path(pidFile).concat(".tmp"), pidFile);
  // Only our handles are closed; the child keeps running.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

int RunHelper(std::string_view mode) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  char buffer[65536];
  DWORD n = 0;
  if (mode == "cat") {  // input to output
    while (::ReadFile(in, buffer, sizeof buffer, &n, nullptr) && n > 0) WriteAll(out, std::string_view(buffer, n));
  } else if (mode == "head") {  // the first 10 bytes of the input, then it stops reading
    std::string head;
    // Each read asks only for the bytes still missing, so the helper never takes more than 10
    // bytes before it stops reading.
    while (head.size() < 10 && ::ReadFile(in, buffer, static_cast<DWORD>(10 - head.size()), &n, nullptr) && n > 0) {
      head.append(buffer, n);
    }
    WriteAll(out, head);
  } else if (mode == "big") {
    WriteAll(out, std::string(300000, 'a'));
    // Written straight to the handle, so "tail\n" keeps its bare newline.
    WriteAll(GetStdHandle(STD_ERROR_HANDLE), "tail\n");
  } else if (mode == "sleep") {
    Sleep(60000);
  } else if (mode == "tree") {  // a child holding our output, then a long wait
    WriteAll(out, "started\n");
    StartSleepingChild();
    Sleep(60000);
  } else if (mode == "leave") {  // a child left holding our output
    StartSleepingChild();
    WriteAll(out, "hi\n");
  } else if (mode == "marker") {
    Sleep(500);
    std::ofstream(std::getenv("ZELVIK_PROCESS_MARKER")) << "done\n";
  } else {
    // Code 99 marks an unknown mode.
    return 99;
  }
  return 0;
}

[[maybe_unused]] const bool kHelperRan = [] {
  // A static initializer runs before main, so a helper start does its work and exits without
  // running any test.
  if (const char* mode = std::getenv("ZELVIK_PROCESS_HELPER")) std::exit(RunHelper(mode));
  return false;
}();

ProcessOptions Helper(const std::string& mode) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  ProcessOptions options;
  // The mode travels in the environment; the "helper" argument is not read.
  options.argv = {fs::path(std::wstring(self, n)).string(), "helper"};
  options.env = {{"ZELVIK_PROCESS_HELPER", mode}};
  return options;
}

// cmd.exe with /s takes the script as it is between the outer quotes.
ProcessOptions Cmd(const std::string& script) {
  ProcessOptions options;
  // /d skips cmd's AutoRun commands, and /c runs the script and exits.
  options.argv = {"cmd", "/d", "/s", "/c", script};
  return options;
}

void EndProcess(int pid) {
  // A process that cannot be opened, such as one already gone, is left as it is.
  if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
    TerminateProcess(process, 1);
    CloseHandle(process);
  }
}

TEST(WindowsProcess, LookPathAddsTheProgramExtension) {
  auto cmd = LookPath("cmd");
  ASSERT_TRUE(cmd.ok()) << cmd.err.Message();
  EXPECT_TRUE(fs::path(cmd.value).is_absolute());
  // Compared without regard to case, since Windows file names ignore it.
  EXPECT_EQ(_stricmp(fs::path(cmd.value).filename().string().c_str(), "cmd.exe"), 0) << cmd.value;
  EXPECT_TRUE(LookPath(cmd.value).ok());

  auto missing = LookPath("zelvik-no-such-program");
  EXPECT_TRUE(missing.err.Is(ErrorKind::NotFound));
  // On Windows the message names %PATH%.
  EXPECT_EQ(missing.err.Message(), "exec: \"zelvik-no-such-program\": executable file not found in %PATH%");
}

TEST(WindowsProcess, CollectsStreamsSeparatelyOrCombinedAndTheExitStatus) {
  // No space before &, so no echo prints a trailing blank; cmd ends its lines with \r\n.
  auto result = platform::Run(Context::Background(), Cmd("echo out& echo err>&2& exit /b 3"));
  EXPECT_EQ(result.value.out, "out\r\n");
  EXPECT_EQ(result.value.err, "err\r\n");
  EXPECT_EQ(result.value.status.code, 3);
  EXPECT_EQ(result.err.Message(), "exit status 3");

  auto options = Cmd("echo one& echo two>&2& echo three");
  options.combineOutput = true;
  auto combined = platform::Run(Context::Background(), options);
  ASSERT_TRUE(combined.ok()) << combined.err.Message();
  EXPECT_EQ(combined.value.out, "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(combined.value.err, "");
}

TEST(WindowsProcess, AppliesEnvironmentWorkingDirectoryAndInput) {
  TempDir dir;
  auto options = Cmd("echo [%ZELVIK_TEST_VALUE%]& cd");
  options.env = {{"ZELVIK_TEST_VALUE", "a b"}};
  options.dir = dir.path().string();
  auto result = platform::Run(Context::Background(), options);
  ASSERT_TRUE(result.ok()) << result.err.Message();
  EXPECT_EQ(result.value.out, "[a b]\r\n" + dir.path().string() + "\r\n");

  auto cat = Helper("cat");
  // 19 bytes, including a CRLF and an embedded NUL, so the string is built with an explicit
  // length. The copy must come back byte for byte, with no text translation.
  cat.stdinText = std::string("from stdin\r\n\0binary", 19);
  auto echoed = platform::Run(Context::Background(), cat);
  ASSERT_TRUE(echoed.ok()) << echoed.err.Message();
  EXPECT_EQ(echoed.value.out, *cat.stdinText);

  auto empty = platform::Run(Context::Background(), Helper("cat"));
  ASSERT_TRUE(empty.ok()) << empty.err.Message();
  EXPECT_EQ(empty.value.out, "") << "standard input is empty by default";
}

TEST(WindowsProcess, LargeInputToAProgramThatStopsReadingDoesNotHurtUs) {
  auto options = Helper("head");
  options.stdinText = std::string(4 << 20, 'x');
  auto result = platform::Run(Context::Background(), options);
  ASSERT_TRUE(result.ok()) << result.err.Message();
  EXPECT_EQ(result.value.out, std::string(10, 'x'));
}

TEST(WindowsProcess, KeepsOnlyTheCappedPartOfLargeOutput) {
  auto options = Helper("big");
  options.outputLimit = 1000;
  auto result = platform::Run(Context::Background(), options);
  ASSERT_TRUE(result.ok()) << result.err.Message();
  EXPECT_EQ(result.value.out, std::string(1000, 'a'));
  EXPECT_TRUE(result.value.outTruncated);
  EXPECT_EQ(result.value.err, "tail\n");
  EXPECT_FALSE(result.value.errTruncated);
}

TEST(WindowsProcess, ReportsStartFailures) {
  ProcessOptions missing;
  missing.argv = {"zelvik-no-such-program"};
  EXPECT_TRUE(platform::Run(Context::Background(), missing).err.Is(ErrorKind::NotFound));
  auto badDir = Cmd("exit /b 0");
  badDir.dir = "C:\\nonexistent\\zelvik";
  auto result = platform::Run(Context::Background(), badDir);
  EXPECT_FALSE(result.ok());
  // The folder problem stops the start, so the error carries no exit status.
  EXPECT_EQ(result.err.As<ExitStatus>(), nullptr) << "not started, so no exit status: " << result.err.Message();
  EXPECT_TRUE(platform::Run(Context::Background(), ProcessOptions{}).err.Is(ErrorKind::InvalidInput));
}

TEST(WindowsProcess, EndingTheContextEndsTheProgramAndWhatItStarted) {
  TempDir dir;
  auto options = Helper("tree");
  options.env.emplace_back("ZELVIK_PROCESS_PID_FILE", (dir.path() / "child.pid").string());
  // Cancelled once the helper has started its child (both would sleep for a minute).
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::thread canceller([&, cancelFn = cancel] {
    // Cancelling only once the pid file exists means the grandchild is running when the run ends.
    WaitUntil([&] { return fs::exists(dir.path() / "child.pid"); }, 60s);
    cancelFn();
  });
  auto result = platform::Run(ctx, options);
  canceller.join();
  EXPECT_TRUE(result.err.Is(ErrorKind::Cancelled)) << result.err.Message();
  EXPECT_EQ(result.value.out, "started\n");  // what arrived before the end is kept
  const int child = std::stoi(ReadFile(dir.path() / "child.pid"));
  // Ending the run must end the started child too. EndProcess afterwards stops it if it survived.
  EXPECT_TRUE(WaitUntil([&] { return ProcessGone(child); }, 30s)) << "child " << child << " survived";
  EndProcess(child);
}

TEST(WindowsProcess, DoesNotWaitForeverForAChildHoldingTheOutput) {
  TempDir dir;
  auto options = Helper("leave");
  options.env.emplace_back("ZELVIK_PROCESS_PID_FILE", (dir.path() / "child.pid").string());
  // The helper's child keeps the output pipe open after the helper exits, and waitDelay bounds the
  // wait for it to close.
  options.waitDelay = 200ms;
  const auto start = std::chrono::steady_clock::now();
  auto result = platform::Run(Context::Background(), options);
  EXPECT_TRUE(result.ok()) << result.err.Message();
  EXPECT_EQ(result.value.out, "hi\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
  // Ends the leftover child if it is still running.
  EndProcess(std::stoi(ReadFile(dir.path() / "child.pid")));
}

TEST(WindowsProcess, RunAttachedWaitsAndReportsTheStatus) {
  EXPECT_TRUE(RunAttached(Context::Background(), Cmd("exit /b 0")).ok());
  EXPECT_EQ(RunAttached(Context::Background(), Cmd("exit /b 4")).Message(), "exit status 4");
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 300ms);
  // The sleep helper would wait a minute, but the 300 ms deadline ends it.
  EXPECT_TRUE(RunAttached(ctx, Helper("sleep")).Is(ErrorKind::DeadlineExceeded));
}

TEST(WindowsProcess, StartDetachedRunsOnItsOwn) {
  TempDir dir;
  const auto marker = dir.path() / "marker";
  auto options = Helper("marker");
  options.env.emplace_back("ZELVIK_PROCESS_MARKER", marker.string());
  auto pid = StartDetached(options);
  ASSERT_TRUE(pid.ok()) << pid.err.Message();
  EXPECT_GT(pid.value, 0);
  // Up to 60 s for the helper's 500 ms wait and its file write.
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(marker) == "done\n"; }, 60s));

  ProcessOptions missing;
  missing.argv = {"zelvik-no-such-program"};
  EXPECT_FALSE(StartDetached(missing).ok());
}
#endif

#ifndef _WIN32
TEST(StopDetached, EndsOnlyTheProgramItWasGiven) {
  ProcessOptions options;
  options.argv = {"sleep", "30"};
  auto pid = StartDetached(options);
  ASSERT_TRUE(pid.ok()) << pid.error().Message();
  auto sleepPath = LookPath("sleep");
  ASSERT_TRUE(sleepPath.ok());
  // kill with signal 0 checks that the id exists without sending anything.
  auto alive = [&] { return ::kill(pid.value(), 0) == 0; };
  // An id that now belongs to some other program is left alone.
  auto refused = StopDetached(pid.value(), "/usr/bin/zelvik-not-this-one");
  EXPECT_TRUE(refused.Is(ErrorKind::NotFound)) << refused.Message();
  EXPECT_TRUE(alive());
  // With a matching path the program is stopped, and the empty Error converts to false.
  EXPECT_FALSE(StopDetached(pid.value(), sleepPath.value()));
  // StartDetached's reaping lets the /proc entry disappear.
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists("/proc/" + std::to_string(pid.value())); }));
  // Already gone: nothing to do, no error.
  EXPECT_FALSE(StopDetached(pid.value(), sleepPath.value()));
}
#endif

}  // namespace
}  // namespace zelvik::platform
