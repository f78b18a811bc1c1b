// The full program on a pseudo-terminal: raw mode lets control keys through as keys,
// frames reach the screen, size changes are reported, and the terminal is restored.
#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "ui/runtime/events.h"
#include "ui/runtime/program.h"
#include "vt_screen.h"

namespace zelvik::ui {
namespace {

using namespace std::chrono_literals;

volatile bool g_neverTrue = false;

// Recurses until the stack runs out (each frame holds a page the compiler cannot drop).
[[gnu::noinline]] int Overflow(int depth) {
  volatile char page[4096];
  page[0] = static_cast<char>(depth);
  if (g_neverTrue) return page[0];
  return Overflow(depth + 1) + page[0];
}

// Shows the size and every key seen; quits on "q", overflows its stack on "o".
class KeyLogModel : public Model {
 public:
  Cmd Init() override { return {}; }
  Cmd Update(const Msg& msg) override {
    if (auto* k = msg.As<KeyMsg>()) {
      if (k->name == "q") return Cmd::Quit();
      if (k->name == "o") keys += std::to_string(Overflow(0));
      keys += (keys.empty() ? "" : ",") + k->name;
    }
    if (auto* s = msg.As<WindowSizeMsg>()) size = std::to_string(s->width) + "x" + std::to_string(s->height);
    return {};
  }
  std::string View() const override { return "size " + size + "\nkeys " + keys; }
  std::string size, keys;
};

class Pty {
 public:
  Pty(int rows, int cols) {
    winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    char name[256];
    if (openpty(&master_, &slave_, name, nullptr, &ws) != 0) return;
    name_ = name;
    tcgetattr(slave_, &original_);
    pump_ = std::thread([this] { Pump(); });
  }
  ~Pty() {
    stop_ = true;
    if (pump_.joinable()) pump_.join();
    close(master_);
    close(slave_);
  }
  bool Ok() const { return !name_.empty(); }
  const std::string& Name() const { return name_; }
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void Resize(int rows, int cols) {
    winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    ioctl(master_, TIOCSWINSZ, &ws);
    std::lock_guard lock(mutex_);
    screen_.Resize(rows, cols);
  }
  bool WaitFor(const std::function<bool(const std::string& screen, const std::string& raw)>& ok) {
    auto until = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard lock(mutex_);
        if (ok(screen_.Text(), raw_)) return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lock(mutex_);
    ADD_FAILURE() << "screen:\n" << screen_.Text();
    return false;
  }
  termios Current() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  const termios& Original() const { return original_; }

 private:
  void Pump() {
    char buf[4096];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      std::lock_guard lock(mutex_);
      raw_.append(buf, static_cast<std::size_t>(n));
      screen_.Write(std::string(buf, static_cast<std::size_t>(n)));
    }
  }
  int master_ = -1, slave_ = -1;
  std::string name_;
  termios original_{};
  std::atomic<bool> stop_{false};
  std::thread pump_;
  std::mutex mutex_;
  std::string raw_;
  testing::VtScreen screen_{8, 70};
};

TEST(Program, RunsOnATerminalAndRestoresIt) {
  Pty pty(8, 70);
  ASSERT_TRUE(pty.Ok());
  KeyLogModel model;
  ProgramOptions options;
  options.terminalPath = pty.Name();
  Program program(model, options);
  Error result;
  std::thread run([&] { result = program.Run(); });
  struct JoinOnExit {
    Program& program;
    std::thread& run;
    ~JoinOnExit() {
      program.Quit();
      if (run.joinable()) run.join();
    }
  } joinOnExit{program, run};

  auto contains = [](std::string want) {
    return [want = std::move(want)](const std::string& screen, const std::string&) {
      return screen.find(want) != std::string::npos;
    };
  };
  ASSERT_TRUE(pty.WaitFor(contains("size 70x8")));
  // Raw mode: none of these is eaten or turned into a signal by the terminal driver.
  pty.Type("\x03\x1a\x13\x16\r\n");
  ASSERT_TRUE(pty.WaitFor(contains("keys ctrl+c,ctrl+z,ctrl+s,ctrl+v,enter,ctrl+j")));
  // A lone Esc is reported after the short wait; a full sequence at once.
  pty.Type("\x1b");
  ASSERT_TRUE(pty.WaitFor(contains("ctrl+j,esc")));
  pty.Type("\x1b[A");
  ASSERT_TRUE(pty.WaitFor(contains("esc,up")));

  pty.Resize(6, 50);
  raise(SIGWINCH);  // the test process is not the terminal's foreground group
  ASSERT_TRUE(pty.WaitFor(contains("size 50x6")));

  pty.Type("q");
  run.join();
  EXPECT_TRUE(result.ok()) << result.Message();
  termios now = pty.Current();
  EXPECT_EQ(now.c_lflag, pty.Original().c_lflag);
  EXPECT_EQ(now.c_iflag, pty.Original().c_iflag);
  ASSERT_TRUE(pty.WaitFor([](const std::string&, const std::string& raw) {
    // Modes switched on at start and off at the end, the alternate screen last.
    return raw.find("\x1b[?1049h") != std::string::npos && raw.size() >= 8 &&
           raw.compare(raw.size() - 8, 8, "\x1b[?1049l") == 0 && raw.find("\x1b[?2004l") != std::string::npos;
  }));
}

// Runs in a child copy of this test program (started by the test below): a program on
// the terminal named in the environment, until a signal ends it.
TEST(ProgramChild, RunUntilKilled) {
  const char* path = std::getenv("ZELVIK_UI_CHILD_TTY");
  if (!path) GTEST_SKIP() << "only run as a child";
  rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);  // the crash case should not leave a core file
  KeyLogModel model;
  ProgramOptions options;
  options.terminalPath = path;
  Program program(model, options);
  program.Run();
}

TEST(Program, SignalsThatEndTheProgramRestoreTheTerminal) {
  // 0 stands for a real crash: the interface thread overflows its stack.
  for (int sig : {SIGTERM, SIGHUP, SIGSEGV, 0}) {
    // The address sanitizer reports a stack overflow its own way.
    if (sig == 0 && std::getenv("ZELVIK_SANITIZED")) continue;
    Pty pty(8, 70);
    ASSERT_TRUE(pty.Ok());
    std::string env = "ZELVIK_UI_CHILD_TTY=" + pty.Name();
    std::string self(256, '\0');
    self.resize(static_cast<std::size_t>(readlink("/proc/self/exe", self.data(), self.size())));
    std::string filter = "--gtest_filter=ProgramChild.RunUntilKilled";
    char* argv[] = {self.data(), filter.data(), nullptr};
    char* envp[] = {env.data(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    int spawned = posix_spawn(&child, self.c_str(), &quiet, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0);
    ASSERT_TRUE(pty.WaitFor(
        [](const std::string& screen, const std::string&) { return screen.find("size 70x8") != std::string::npos; }));
    EXPECT_NE(pty.Current().c_lflag, pty.Original().c_lflag);  // raw while it runs
    if (sig == SIGTERM) {
      // A stop gives the terminal back; continuing takes it again.
      kill(child, SIGTSTP);
      // In an orphaned process group (a test run with no job control, as under CI) the
      // system discards stop signals, so the child may never stop: wait a bounded time.
      int stopped = 0;
      pid_t seen = 0;
      auto stopUntil = std::chrono::steady_clock::now() + 5s;
      while ((seen = waitpid(child, &stopped, WUNTRACED | WNOHANG)) == 0 &&
             std::chrono::steady_clock::now() < stopUntil)
        std::this_thread::sleep_for(10ms);
      if (seen == child) {
        EXPECT_TRUE(WIFSTOPPED(stopped));
        EXPECT_EQ(pty.Current().c_lflag, pty.Original().c_lflag);
        kill(child, SIGCONT);
        auto until = std::chrono::steady_clock::now() + 15s;
        while (pty.Current().c_lflag == pty.Original().c_lflag && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(10ms);
        EXPECT_NE(pty.Current().c_lflag, pty.Original().c_lflag);
      } else {
        // The stop was discarded; make sure the child is running with its terminal again.
        kill(child, SIGCONT);
      }
    }
    if (sig == 0) {
      pty.Type("o");
      sig = SIGSEGV;
    } else {
      kill(child, sig);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    termios now = pty.Current();
    EXPECT_EQ(now.c_lflag, pty.Original().c_lflag) << strsignal(sig);
    EXPECT_EQ(now.c_iflag, pty.Original().c_iflag) << strsignal(sig);
    EXPECT_TRUE(pty.WaitFor([](const std::string&, const std::string& raw) {
      return raw.size() >= 8 && raw.compare(raw.size() - 8, 8, "\x1b[?1049l") == 0;
    })) << strsignal(sig);
  }
}

TEST(Program, FailsCleanlyWithoutATerminal) {
  KeyLogModel model;
  ProgramOptions options;
  options.terminalPath = "/dev/null";
  Program program(model, options);
  auto err = program.Run();
  EXPECT_EQ(err.Message(), "open terminal: not a terminal");
}

}  // namespace
}  // namespace zelvik::ui
#endif
