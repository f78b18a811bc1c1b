/*
 * Runs tmux commands through popen against a private server socket named after the process id and
 * a counter, and returns their combined output and errors. The constructor starts a detached
 * session that runs the command with a fixed terminal type and locale. The session then prints the
 * command's exit status and sleeps for 30 seconds, so the final screen can still be read. The
 * destructor kills the whole private server. Key sending, pane capture and polling all go through
 * run.
 */
#include "support/tmux.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <thread>

namespace zelvik::testing {

namespace {
// Wraps the text in single quotes and turns each ' into '\'' (close, escaped quote, reopen), so
// it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  pclose(pipe);
  return out;
}
}  // namespace

bool TmuxSession::Available() { return system("command -v tmux >/dev/null 2>&1") == 0; }

TmuxSession::TmuxSession(const std::string& command, int width, int height,
                         const std::vector<std::pair<std::string, std::string>>& env) {
  static std::atomic<int> counter{0};
  // The pid and the counter keep sockets distinct between sessions in one test process and across
  // test processes running in parallel.
  socket_ = "zelvik-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  std::string envPrefix = "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8";
  for (const auto& [k, v] : env) envPrefix += " " + k + "=" + shellQuote(v);
  // The whole line is quoted once more because tmux hands it to a shell. Each env value is quoted
  // inside it, so it survives both levels.
  run("new-session -d -s " + name_ + " -x " + std::to_string(width) + " -y " + std::to_string(height) + " " +
      shellQuote(envPrefix + " " + command + "; echo EXIT=$?; sleep 30"));
}

TmuxSession::~TmuxSession() { run("kill-server"); }

std::string TmuxSession::run(const std::string& args) const {
  return capture("tmux -L " + socket_ + " " + args + " 2>&1");
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    run("send-keys -t " + name_ + " " + shellQuote(key));
    // The pause gives the program time to react to each key before the next one arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
}

// -l sends the text literally, so a word like Enter is typed as letters and not read as a key
// name.
void TmuxSession::Type(const std::string& text) { run("send-keys -t " + name_ + " -l " + shellQuote(text)); }

std::string TmuxSession::Capture() const { return run("capture-pane -p -t " + name_); }

std::string TmuxSession::PaneTitle() const {
  auto title = run("display-message -p -t " + name_ + " '#{pane_title}'");
  while (!title.empty() && title.back() == '\n') title.pop_back();
  return title;
}

bool TmuxSession::WaitFor(const std::string& text, std::chrono::milliseconds limit, std::string* lastCapture) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::string screen;
  for (;;) {
    screen = Capture();
    if (screen.find(text) != std::string::npos) break;
    // The screen is checked before the deadline, so even a zero limit gets one capture.
    if (std::chrono::steady_clock::now() > deadline) {
      if (lastCapture) *lastCapture = screen;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (lastCapture) *lastCapture = screen;
  return true;
}

}  // namespace zelvik::testing
