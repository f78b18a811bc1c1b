// Process execution on POSIX systems, built on posix_spawn so nothing but the C library's
// own async-signal-safe code runs between fork and exec. A collected run puts the child in
// a process group of its own, so ending it on cancel also ends whatever it started.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/io_guard.h"
#include "core/task_pool.h"
#include "core/text.h"
#include "platform/process.h"

extern char** environ;

namespace zelvik::platform {
namespace {

using std::chrono::milliseconds;

std::string ErrnoText(int code) { return text::ToLower(std::strerror(code)); }

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_ = -1;
};

struct PipePair {
  Fd read;
  Fd write;
};

Error MakePipe(PipePair& pipePair) {
  int fds[2];
#if defined(__linux__)
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error::New("pipe: " + ErrnoText(errno));
#else
  if (::pipe(fds) != 0) return Error::New("pipe: " + ErrnoText(errno));
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
  pipePair.read = Fd(fds[0]);
  pipePair.write = Fd(fds[1]);
  return {};
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Our environment with the additions applied, as the vector execve wants.
class Environment {
 public:
  explicit Environment(const std::vector<std::pair<std::string, std::string>>& additions) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      std::string_view entry(*e);
      auto eq = entry.find('=');
      std::string_view key = entry.substr(0, eq);
      bool replaced =
          std::any_of(additions.begin(), additions.end(), [&](const auto& add) { return add.first == key; });
      if (!replaced) entries_.emplace_back(entry);
    }
    for (const auto& [key, value] : additions) entries_.push_back(key + "=" + value);
    for (auto& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
  }
  char* const* get() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

class ArgumentVector {
 public:
  explicit ArgumentVector(std::vector<std::string> args) : args_(std::move(args)) {
    for (auto& a : args_) pointers_.push_back(a.data());
    pointers_.push_back(nullptr);
  }
  char* const* get() { return pointers_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<char*> pointers_;
};

// posix_spawn attributes and file actions with their cleanup.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

enum class Grouping { Inherit, NewGroup, NewSession };

// Standard stream plan of the child: -1 means "inherit ours".
struct ChildStreams {
  int in = -1;
  int out = -1;
  int err = -1;
  bool devNull = false;  // all three from/to /dev/null
};

Result<pid_t> Spawn(const ProcessOptions& options, Grouping grouping, const ChildStreams& streams) {
  AssertNotOnLoopThread("platform process start");
  if (options.argv.empty() || options.argv[0].empty()) {
    return Error::New("exec: no program given", ErrorKind::InvalidInput);
  }
  auto path = LookPath(options.argv[0]);
  if (!path.ok()) return path.error();
  if (!options.dir.empty()) {
    struct stat st {};
    if (::stat(options.dir.c_str(), &st) != 0) {
      return Error::New("chdir " + options.dir + ": " + ErrnoText(errno), ErrorKind::NotFound);
    }
    if (!S_ISDIR(st.st_mode)) return Error::New("chdir " + options.dir + ": not a directory");
  }

  SpawnSetup setup;
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&setup.attr_, &empty);
  // Dispositions we (or a library) may have changed must not leak into the child.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig :
       {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTTIN, SIGTTOU, SIGTSTP, SIGUSR1, SIGUSR2, SIGALRM}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigdefault(&setup.attr_, &defaults);
  if (grouping == Grouping::NewGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&setup.attr_, 0);
  } else if (grouping == Grouping::NewSession) {
    flags |= POSIX_SPAWN_SETSID;
  }
#if defined(__APPLE__)
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
  posix_spawnattr_setflags(&setup.attr_, flags);

  if (streams.devNull) {
    posix_spawn_file_actions_addopen(&setup.actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions_, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions_, 2, "/dev/null", O_WRONLY, 0);
  } else {
    if (streams.in >= 0) posix_spawn_file_actions_adddup2(&setup.actions_, streams.in, 0);
    if (streams.out >= 0) posix_spawn_file_actions_adddup2(&setup.actions_, streams.out, 1);
    if (streams.err >= 0) posix_spawn_file_actions_adddup2(&setup.actions_, streams.err, 2);
  }
  if (!options.dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions_, options.dir.c_str());
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Descriptors some library opened without close-on-exec must not reach the child.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions_, 3);
#endif

  std::vector<std::string> args = options.argv;
  ArgumentVector argv(std::move(args));
  Environment env(options.env);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.value().c_str(), &setup.actions_, &setup.attr_, argv.get(), env.get());
  if (rc != 0) return Error::New("exec " + path.value() + ": " + ErrnoText(rc));
  return pid;
}

// Keeps SIGPIPE from killing us while we write a child's input: it is blocked for this
// thread, and one raised by our own write is taken off the pending set before unblocking.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigset_t pipeSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old_);
  }
  ~SigpipeGuard() {
    if (!wasPending_) {
      sigset_t pipeSet;
      sigemptyset(&pipeSet);
      sigaddset(&pipeSet, SIGPIPE);
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
#if defined(__linux__)
        struct timespec zero {};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
#else
        int sig = 0;
        sigwait(&pipeSet, &sig);
#endif
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t old_;
  bool wasPending_ = false;
};

struct Collector {
  Fd fd;
  std::string* buffer = nullptr;
  bool* truncated = nullptr;
};

// Waits for the child, feeding its input and collecting its output, and ends it (with
// its group when it has one) if the context ends first.
struct Supervisor {
  pid_t pid = -1;
  bool ownGroup = false;
  std::vector<Collector> collectors;
  Fd input;
  std::string_view inputText;
  std::size_t limit = 0;
  milliseconds killGrace{2000};
  milliseconds waitDelay{500};

  void Signal(int sig) const {
    if (ownGroup) {
      ::kill(-pid, sig);
    } else {
      ::kill(pid, sig);
    }
  }

  void Append(Collector& c, const char* data, std::size_t n) const {
    if (limit > 0) {
      std::size_t room = c.buffer->size() < limit ? limit - c.buffer->size() : 0;
      if (n > room) {
        *c.truncated = true;
        n = room;
      }
    }
    c.buffer->append(data, n);
  }

  // Returns the wait status and whether the context ended the run.
  std::pair<int, bool> Run(const Context& ctx) {
    PipePair wake;
    bool haveWake = MakePipe(wake).ok();
    if (haveWake) SetNonBlocking(wake.write.get());
    int wakeWrite = wake.write.get();
    DoneCallback onDone = ctx.OnDone([wakeWrite, haveWake] {
      if (!haveWake) return;
      char byte = 1;
      [[maybe_unused]] auto n = ::write(wakeWrite, &byte, 1);
    });
    for (auto& c : collectors) SetNonBlocking(c.fd.get());
    if (input.valid()) SetNonBlocking(input.get());
    std::size_t inputOffset = 0;

    bool exited = false;
    int waitStatus = 0;
    bool cancelled = false;
    bool killed = false;
    Clock::time_point killAt{};
    Clock::time_point exitedAt{};
    milliseconds pollInterval{1};
    char buffer[65536];

    for (;;) {
      std::vector<pollfd> fds;
      for (auto& c : collectors) {
        if (c.fd.valid()) fds.push_back({c.fd.get(), POLLIN, 0});
      }
      if (input.valid()) fds.push_back({input.get(), POLLOUT, 0});
      if (haveWake && !cancelled) fds.push_back({wake.read.get(), POLLIN, 0});

      // The child's exit cannot be polled portably, so the wait is short and grows.
      int timeout = exited ? 20 : static_cast<int>(pollInterval.count());
      pollInterval = std::min(pollInterval * 2, milliseconds(50));
      int ready = ::poll(fds.data(), fds.size(), timeout);
      if (ready < 0 && errno != EINTR) break;

      for (auto& c : collectors) {
        if (!c.fd.valid()) continue;
        for (;;) {
          ssize_t n = ::read(c.fd.get(), buffer, sizeof buffer);
          if (n > 0) {
            Append(c, buffer, static_cast<std::size_t>(n));
            continue;
          }
          if (n < 0 && errno == EINTR) continue;
          if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          c.fd.Close();  // end of stream or a read error
          break;
        }
      }
      if (input.valid()) {
        while (inputOffset < inputText.size()) {
          ssize_t n = ::write(input.get(), inputText.data() + inputOffset, inputText.size() - inputOffset);
          if (n > 0) {
            inputOffset += static_cast<std::size_t>(n);
            continue;
          }
          if (n < 0 && errno == EINTR) continue;
          if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          inputOffset = inputText.size();  // the child closed its input: nothing more to give
        }
        if (inputOffset >= inputText.size()) input.Close();
      }

      if (!cancelled && ctx.Done()) {
        cancelled = !exited;
        if (exited) {
          // The program is gone; what it left running goes with the run.
          if (ownGroup) ::kill(-pid, SIGKILL);
          break;
        }
        Signal(SIGTERM);
        killAt = Clock::now() + killGrace;
      }
      if (cancelled && !killed && Clock::now() >= killAt) {
        Signal(SIGKILL);
        killed = true;
      }

      if (!exited) {
        pid_t r = ::waitpid(pid, &waitStatus, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) {
          exited = true;
          exitedAt = Clock::now();
        }
      }
      if (exited) {
        bool open = std::any_of(collectors.begin(), collectors.end(), [](const Collector& c) { return c.fd.valid(); });
        bool lingered = Clock::now() - exitedAt >= (cancelled ? killGrace : waitDelay);
        if (!open || lingered) {
          if (cancelled && !killed && ownGroup) ::kill(-pid, SIGKILL);
          break;
        }
      }
    }
    return {waitStatus, cancelled};
  }
};

ExitStatus StatusFrom(int waitStatus) {
  ExitStatus status;
  if (WIFEXITED(waitStatus)) {
    status.code = WEXITSTATUS(waitStatus);
  } else if (WIFSIGNALED(waitStatus)) {
    status.signal = WTERMSIG(waitStatus);
  }
  return status;
}

}  // namespace

std::string ExitStatus::Message() const {
  if (signal != 0) {
    const char* name = ::strsignal(signal);
    return "signal: " + (name != nullptr ? text::ToLower(name) : std::to_string(signal));
  }
  return "exit status " + std::to_string(code);
}

Result<std::string> LookPath(std::string_view name) {
  std::string program(name);
  auto notFound = [&] {
    return Error::New("exec: " + text::Quote(program) + ": executable file not found in $PATH", ErrorKind::NotFound);
  };
  if (program.empty()) return notFound();
  if (program.find('/') != std::string::npos) {
    if (IsExecutableFile(program)) return program;
    return Error::New("exec: " + text::Quote(program) + ": no such executable file", ErrorKind::NotFound);
  }
  const char* pathEnv = std::getenv("PATH");
  std::string_view search = pathEnv != nullptr ? pathEnv : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    auto colon = search.find(':');
    std::string dir(search.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    search.remove_prefix(colon + 1);
  }
  return notFound();
}

RunResult Run(const Context& ctx, const ProcessOptions& options) {
  if (ctx.Done()) return ctx.Err();
  PipePair out, err, in;
  if (auto e = MakePipe(out); e) return e;
  if (!options.combineOutput) {
    if (auto e = MakePipe(err); e) return e;
  }
  if (options.stdinText) {
    if (auto e = MakePipe(in); e) return e;
  }
  Fd devNull;
  if (!options.stdinText) {
    devNull = Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!devNull.valid()) return Error::New("open /dev/null: " + ErrnoText(errno));
  }

  ChildStreams streams;
  streams.in = options.stdinText ? in.read.get() : devNull.get();
  streams.out = out.write.get();
  streams.err = options.combineOutput ? out.write.get() : err.write.get();

  SigpipeGuard sigpipe;
  auto pid = Spawn(options, Grouping::NewGroup, streams);
  if (!pid.ok()) return pid.error();
  // Our copies of the child's ends must go, or we would never see end of file.
  out.write.Close();
  err.write.Close();
  in.read.Close();
  devNull.Close();

  RunResult result;
  Supervisor supervisor;
  supervisor.pid = pid.value();
  supervisor.ownGroup = true;
  supervisor.limit = options.outputLimit;
  supervisor.killGrace = options.killGrace;
  supervisor.waitDelay = options.waitDelay;
  supervisor.collectors.push_back({std::move(out.read), &result.output.out, &result.output.outTruncated});
  if (!options.combineOutput) {
    supervisor.collectors.push_back({std::move(err.read), &result.output.err, &result.output.errTruncated});
  }
  if (options.stdinText) {
    supervisor.input = std::move(in.write);
    supervisor.inputText = *options.stdinText;
  }
  auto [waitStatus, cancelled] = supervisor.Run(ctx);
  result.output.status = StatusFrom(waitStatus);
  result.err = RunError(ctx, cancelled, result.output.status);
  return result;
}

Error RunAttached(const Context& ctx, const ProcessOptions& options) {
  if (ctx.Done()) return ctx.Err();
  // The child stays in our process group so it can read the terminal as the foreground job.
  auto pid = Spawn(options, Grouping::Inherit, ChildStreams{});
  if (!pid.ok()) return pid.error();
  Supervisor supervisor;
  supervisor.pid = pid.value();
  supervisor.killGrace = options.killGrace;
  auto [waitStatus, cancelled] = supervisor.Run(ctx);
  return RunError(ctx, cancelled, StatusFrom(waitStatus));
}

Result<int> StartDetached(const ProcessOptions& options) {
  ChildStreams streams;
  streams.devNull = true;
  auto pid = Spawn(options, Grouping::NewSession, streams);
  if (!pid.ok()) return pid.error();
  // Reaping it in the background keeps a finished child from lingering as a zombie while
  // we run; when we exit first it is handed to init like any orphan. The child may outlive
  // us by hours (a browser), so the reaper polls rather than blocks, and stops with the pool.
  pid_t child = pid.value();
  TaskPool::Shared().Submit([child, life = TaskPool::Shared().Lifetime()] {
    auto pause = std::chrono::milliseconds(20);
    for (;;) {
      int status = 0;
      pid_t got = ::waitpid(child, &status, WNOHANG);
      if (got == child || (got < 0 && errno != EINTR)) return;
      if (got == 0 && !life.SleepFor(pause)) return;
      pause = std::min(pause * 2, std::chrono::milliseconds(1000));
    }
  });
  return static_cast<int>(child);
}

}  // namespace zelvik::platform

namespace zelvik::platform {

namespace {

// Whether `pid` runs `executable`. Linux tells through /proc; elsewhere the id alone is
// all there is to go by.
bool RunsExecutable(pid_t pid, const std::filesystem::path& executable) {
#if defined(__linux__)
  std::error_code ec;
  auto running = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return false;
  std::string shown = running.string();
  // A binary replaced on disk since the start is still the same program.
  constexpr std::string_view deleted = " (deleted)";
  if (shown.size() > deleted.size() && shown.ends_with(deleted)) shown.resize(shown.size() - deleted.size());
  auto wanted = std::filesystem::weakly_canonical(executable, ec);
  if (ec) wanted = executable;
  return std::filesystem::path(shown) == wanted;
#else
  (void)pid;
  (void)executable;
  return true;
#endif
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

Error StopDetached(int pid, const std::filesystem::path& executable, std::chrono::milliseconds grace) {
  if (pid <= 1) return Error::New("stop: invalid process id " + std::to_string(pid), ErrorKind::InvalidInput);
  auto target = static_cast<pid_t>(pid);
  if (!Alive(target)) return {};
  if (!RunsExecutable(target, executable)) {
    if (!Alive(target)) return {};
    return Error::New("stop: process " + std::to_string(pid) + " does not run " + executable.string(),
                      ErrorKind::NotFound);
  }
  // Started in a session of its own, it leads its group: signal the whole group so helpers
  // it started end with it.
  pid_t signalled = ::getpgid(target) == target ? -target : target;
  if (::kill(signalled, SIGTERM) != 0 && errno == ESRCH) return {};
  auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!Alive(target) || !RunsExecutable(target, executable)) return {};
    std::this_thread::sleep_for(milliseconds(20));
  }
  ::kill(signalled, SIGKILL);
  return {};
}

}  // namespace zelvik::platform
