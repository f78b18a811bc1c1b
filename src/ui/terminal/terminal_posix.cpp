// The terminal on POSIX systems: termios raw mode, poll with a self-pipe, and signal
// handlers that restore the terminal using only async-signal-safe calls.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "ui/terminal/terminal.h"

namespace zelvik::ui {
namespace {

// State the signal handlers read. Everything is written before `active` turns true, and
// handlers only call tcsetattr, write, sigaction, sigprocmask and raise.
struct SignalState {
  std::atomic<bool> active{false};
  int inFd = -1;
  int outFd = -1;
  // Write end of the self-pipe. Atomic: the resize and stop handlers read it on any thread,
  // with nothing else ordering them after Start (lock-free atomics are safe in handlers).
  std::atomic<int> wakeFd{-1};
  termios original{};
  termios raw{};
  char onSeq[128] = {};
  std::size_t onLen = 0;
  char offSeq[128] = {};
  std::size_t offLen = 0;
};
SignalState g_signals;
std::atomic<bool> g_open{false};

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void WriteAll(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    len -= static_cast<std::size_t>(n);
  }
}

void RestoreNow() {
  ::tcsetattr(g_signals.inFd, TCSANOW, &g_signals.original);
  WriteAll(g_signals.outFd, g_signals.offSeq, g_signals.offLen);
}

void ReapplyNow() {
  ::tcsetattr(g_signals.inFd, TCSANOW, &g_signals.raw);
  WriteAll(g_signals.outFd, g_signals.onSeq, g_signals.onLen);
}

void Notify(char what) {
  if (const int fd = g_signals.wakeFd.load(); fd >= 0) {
    [[maybe_unused]] auto n = ::write(fd, &what, 1);
  }
}

void OnFatal(int sig) {
  int saved = errno;
  if (g_signals.active.exchange(false)) RestoreNow();
  // Let the signal do what it would have done: end the process (with a core for crashes).
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  errno = saved;
}

void OnStop(int) {
  int saved = errno;
  bool wasActive = g_signals.active.load();
  if (wasActive) RestoreNow();
  struct sigaction dfl {
  }, ours{};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGTSTP, &dfl, &ours);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGTSTP);  // stops here until continued
  ::sigaction(SIGTSTP, &ours, nullptr);
  if (wasActive && g_signals.active.load()) ReapplyNow();
  Notify('C');
  errno = saved;
}

void OnContinue(int) {
  int saved = errno;
  // Someone else may have changed the terminal while we were stopped.
  if (g_signals.active.load()) ReapplyNow();
  Notify('C');
  errno = saved;
}

void OnResize(int) {
  int saved = errno;
  Notify('W');
  errno = saved;
}

// A crash from a stack overflow leaves no stack to run the handler on: the thread that runs
// the interface gets a stack of its own for signals, so the terminal is still restored.
alignas(16) char g_altStack[64 * 1024];

void EnsureAlternateSignalStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // one is set already
  stack_t ours{};
  ours.ss_sp = g_altStack;
  ours.ss_size = sizeof g_altStack;
  ours.ss_flags = 0;
  ::sigaltstack(&ours, nullptr);
}

void RestoreAtExit() {
  if (g_signals.active.exchange(false)) RestoreNow();
}

class PosixTerminal final : public Terminal {
 public:
  PosixTerminal(int in, int out, int ownedFd, int wakeRead, int wakeWrite)
      : in_(in), out_(out), ownedFd_(ownedFd), wakeRead_(wakeRead), wakeWrite_(wakeWrite) {}

  ~PosixTerminal() override {
    Restore();
    if (ownedFd_ >= 0) ::close(ownedFd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
    g_open = false;
  }

  Error Start(const TerminalModes& modes) override {
    std::lock_guard lock(mutex_);
    if (started_) return {};
    termios original{};
    if (::tcgetattr(in_, &original) != 0) return Error::New(std::string("tcgetattr: ") + std::strerror(errno));
    termios raw = original;
    // No signal keys, no flow control, no literal-next: Ctrl+C, Ctrl+Z, Ctrl+S, Ctrl+Q
    // and Ctrl+V reach the program as bytes. CR is not turned into LF, so Enter (CR) and
    // Ctrl+J (LF) stay apart.
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    std::string on = ModesOnSequence(modes), off = ModesOffSequence(modes);
    g_signals.inFd = in_;
    g_signals.outFd = out_;
    g_signals.wakeFd = wakeWrite_;
    g_signals.original = original;
    g_signals.raw = raw;
    g_signals.onLen = std::min(on.size(), sizeof g_signals.onSeq);
    std::memcpy(g_signals.onSeq, on.data(), g_signals.onLen);
    g_signals.offLen = std::min(off.size(), sizeof g_signals.offSeq);
    std::memcpy(g_signals.offSeq, off.data(), g_signals.offLen);

    InstallHandlers();
    if (::tcsetattr(in_, TCSANOW, &raw) != 0) {
      auto err = Error::New(std::string("tcsetattr: ") + std::strerror(errno));
      RemoveHandlers();
      return err;
    }
    g_signals.active = true;
    started_ = true;
    static std::once_flag atexitOnce;
    std::call_once(atexitOnce, [] { std::atexit(RestoreAtExit); });
    return Write(on);
  }

  void Restore() override {
    std::lock_guard lock(mutex_);
    if (!started_) return;
    started_ = false;
    if (g_signals.active.exchange(false)) RestoreNow();
    RemoveHandlers();
  }

  TerminalSize Size() override {
    winsize ws{};
    if (::ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return {ws.ws_col, ws.ws_row};
    if (::ioctl(in_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return {ws.ws_col, ws.ws_row};
    return {80, 24};
  }

  Error Write(std::string_view bytes) override {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = ::write(out_, data, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
          pollfd p{out_, POLLOUT, 0};
          ::poll(&p, 1, 100);
          continue;
        }
        return Error::New(std::string("write terminal: ") + std::strerror(errno));
      }
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    return {};
  }

  Error SetAltScreen(bool on) override { return Write(on ? "\x1b[?1049h" : "\x1b[?1049l"); }
  Error SetCursorVisible(bool visible) override { return Write(visible ? "\x1b[?25h" : "\x1b[?25l"); }

  TerminalInput Read(std::optional<std::chrono::milliseconds> timeout) override {
    TerminalInput result;
    pollfd fds[2] = {{in_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    int wait = timeout ? static_cast<int>(timeout->count()) : -1;
    int ready = ::poll(fds, 2, wait);
    if (ready < 0) return result;  // EINTR: a signal; its byte is in the pipe for next time
    if (fds[1].revents & POLLIN) {
      char buf[64];
      ssize_t n;
      while ((n = ::read(wakeRead_, buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
          if (buf[i] == 'W') result.resized = true;
          if (buf[i] == 'C') result.resumed = result.resized = true;
          if (buf[i] == 'K') result.woken = true;
        }
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t n = ::read(in_, buf, sizeof buf);
      if (n > 0)
        result.bytes.assign(buf, static_cast<std::size_t>(n));
      else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        result.closed = true;
    }
    return result;
  }

  void Wake() override {
    char k = 'K';
    [[maybe_unused]] auto n = ::write(wakeWrite_, &k, 1);
  }

 private:
  void InstallHandlers() {
    EnsureAlternateSignalStack();
    auto install = [this](int sig, void (*handler)(int), bool restart) {
      struct sigaction sa {};
      sa.sa_handler = handler;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = (restart ? SA_RESTART : 0) | SA_ONSTACK;
      struct sigaction old {};
      ::sigaction(sig, &sa, &old);
      saved_.push_back({sig, old});
    };
    for (int sig : kTerminationSignals) install(sig, OnFatal, false);
    for (int sig : kCrashSignals) install(sig, OnFatal, false);
    install(SIGTSTP, OnStop, true);
    install(SIGCONT, OnContinue, true);
    install(SIGWINCH, OnResize, true);
  }

  void RemoveHandlers() {
    for (auto& [sig, old] : saved_) ::sigaction(sig, &old, nullptr);
    saved_.clear();
  }

  int in_, out_, ownedFd_, wakeRead_, wakeWrite_;
  std::mutex mutex_;
  bool started_ = false;
  std::vector<std::pair<int, struct sigaction>> saved_;
};

}  // namespace

Result<std::unique_ptr<Terminal>> Terminal::Open() { return OpenPath(""); }

Result<std::unique_ptr<Terminal>> Terminal::OpenPath(const std::string& path) {
  if (g_open.exchange(true)) return Error::New("open terminal: a terminal is already open");
  int in = -1, out = -1, owned = -1;
  if (path.empty() && ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {
    in = STDIN_FILENO;
    out = STDOUT_FILENO;
  } else {
    owned = ::open(path.empty() ? "/dev/tty" : path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (owned < 0 || !::isatty(owned)) {
      if (owned >= 0) ::close(owned);
      g_open = false;
      return Error::New("open terminal: not a terminal");
    }
    in = out = owned;
  }
  int pipeFds[2];
  // pipe + fcntl rather than pipe2, which not every POSIX system has.
  bool piped = ::pipe(pipeFds) == 0;
  if (piped) {
    for (int fd : pipeFds) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  if (!piped) {
    if (owned >= 0) ::close(owned);
    g_open = false;
    return Error::New(std::string("open terminal: pipe: ") + std::strerror(errno));
  }
  return std::unique_ptr<Terminal>(std::make_unique<PosixTerminal>(in, out, owned, pipeFds[0], pipeFds[1]));
}

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool StdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

}  // namespace zelvik::ui
