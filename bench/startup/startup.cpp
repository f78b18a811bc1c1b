// Start-up of the real executable, timed from outside: each case starts a fresh process
// many times, the cases taking turns so a drift of the machine's speed touches all alike,
// and reports the median and the spread of the wall time, plus the peak memory of the
// process as the kernel counts it.
//
//   version       `zelvik version`, output thrown away
//   help          `zelvik help`
//   first frame   `zelvik` on a new pseudo-terminal (120x40), until the splash screen is
//                 drawn whole; then Ctrl+C ends it (the time to quit is not counted)
//   hello         a plain C++ program printing three lines, built the same way: the floor
//
// The processor time is the whole process's (for the first frame it includes quitting), the
// figure to look at on a busy machine, where wall times mostly measure the wait for a core.
//
// Every run gets a fresh, empty home folder, no session bus and an update host that
// refuses connections, so nothing outside the machine is touched and every run starts
// alike. Usage: bench_startup [runs [program]] (default 40 runs per case, this build's
// program).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
  double ms = 0;     // wall time of the measured span
  double cpuMs = 0;  // processor time of the process, user and system, until it ended
  long rssKiB = 0;   // peak resident memory of the process
  bool ok = false;
};

struct Case {
  std::string name;
  std::function<Sample()> run;
  std::vector<Sample> samples;
};

std::string gHome;

double CpuMs(const rusage& usage) {
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void SetChildEnvironment() {
  setenv("HOME", gHome.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (gHome + "/.config").c_str(), 1);
  setenv("APPDATA", "", 1);
  setenv("ZELVIK_NPM_REGISTRY_URL", "http://127.0.0.1:1", 1);
  setenv("TERM", "xterm-256color", 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// Runs `argv` with its output sent to /dev/null; the wall time is fork to reaping.
Sample RunToExit(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Sample s;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // A session of its own, as the pseudo-terminal case has: on a busy machine the kernel
    // shares the processor between sessions first, so all cases wait for it alike.
    setsid();
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    SetChildEnvironment();
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  s.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  s.rssKiB = usage.ru_maxrss;
  s.cpuMs = CpuMs(usage);
  s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return s;
}

// Starts the interface on a new pseudo-terminal and times it until the splash's last line
// ("Загрузка…") and every byte written with it can be read.
Sample RunToFirstFrame(const std::string& program) {
  Sample s;
  winsize size{};
  size.ws_col = 120;
  size.ws_row = 40;
  int master = -1;
  const auto start = Clock::now();
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    SetChildEnvironment();
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return s;
  const std::string marker = "Загрузка…";
  std::string seen;
  auto end = start;
  bool drawn = false;
  const auto deadline = start + std::chrono::seconds(10);
  char buffer[65536];
  while (Clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    // Once the splash is seen, only what is already there belongs to the same frame.
    const int ready = poll(&p, 1, drawn ? 0 : 100);
    if (ready <= 0) {
      if (drawn) break;
      continue;
    }
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    end = Clock::now();
    if (!drawn) {
      seen.append(buffer, static_cast<std::size_t>(n));
      drawn = seen.find(marker) != std::string::npos;
    }
  }
  s.ms = std::chrono::duration<double, std::milli>(end - start).count();
  // Ctrl+C quits from every screen; a program that does not is killed.
  if (write(master, "\x03", 1) != 1) kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  for (int i = 0; i < 200; ++i) {
    // Keep reading so the program is never blocked writing its last bytes.
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10) > 0 && read(master, buffer, sizeof buffer) <= 0) p.revents = 0;
    if (wait4(pid, &status, WNOHANG, &usage) == pid) break;
    if (i == 199) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
    }
  }
  close(master);
  s.rssKiB = usage.ru_maxrss;
  s.cpuMs = CpuMs(usage);
  s.ok = drawn;
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Sibling(const char* self, const char* name) {
  return (std::filesystem::canonical(self).parent_path() / name).string();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  const std::string zelvik = argc > 2 ? argv[2] : ZELVIK_PROGRAM;
  const std::string hello = Sibling(argv[0], "bench_startup_hello");
  char homeTemplate[] = "/tmp/zelvik-startup-XXXXXX";
  if (mkdtemp(homeTemplate) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  gHome = homeTemplate;

  std::vector<Case> cases;
  cases.push_back({"zelvik version", [&] { return RunToExit({zelvik, "version"}); }, {}});
  cases.push_back({"zelvik help", [&] { return RunToExit({zelvik, "help"}); }, {}});
  cases.push_back({"first frame", [&] { return RunToFirstFrame(zelvik); }, {}});
  cases.push_back({"hello (floor)", [&] { return RunToExit({hello}); }, {}});

  for (auto& c : cases) c.run();  // warm the page cache
  for (int i = 0; i < runs; ++i) {
    for (auto& c : cases) c.samples.push_back(c.run());
  }

  std::printf("%d runs per case, cases in turn; times in ms, peak memory (median) in MiB\n", runs);
  std::printf("%-16s %8s %8s %8s %8s %10s %8s\n", "case", "wall", "min", "max", "cpu", "peak mem", "failed");
  std::vector<double> medians;
  for (const auto& c : cases) {
    std::vector<double> ms, cpu, mem;
    int failed = 0;
    for (const auto& s : c.samples) {
      ms.push_back(s.ms);
      cpu.push_back(s.cpuMs);
      mem.push_back(s.rssKiB / 1024.0);
      if (!s.ok) ++failed;
    }
    medians.push_back(Median(ms));
    std::printf("%-16s %8.2f %8.2f %8.2f %8.2f %10.1f %8d\n", c.name.c_str(), medians.back(),
                *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()), Median(cpu),
                Median(mem), failed);
  }
  const double floor = medians.back();
  std::printf("wall median / hello: version %.2f, help %.2f, first frame %.2f\n", medians[0] / floor,
              medians[1] / floor, medians[2] / floor);
  std::filesystem::remove_all(gHome);
  return 0;
}
