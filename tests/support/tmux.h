// Drives a program in a detached tmux session for end-to-end tests: send keys, read the
// pane, wait for text to appear.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace zelvik::testing {

class TmuxSession {
 public:
  // Starts `command` (a shell command line) in a new session of the given size, on a
  // private tmux server so tests never touch the user's sessions.
  TmuxSession(const std::string& command, int width = 120, int height = 40,
              const std::vector<std::pair<std::string, std::string>>& env = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  static bool Available();

  // Key names as tmux knows them ("Enter", "Escape", "C-c", "j").
  void SendKeys(const std::vector<std::string>& keys);
  // Literal text.
  void Type(const std::string& text);
  std::string Capture() const;
  // The window title the program in the pane has set (tmux's pane title).
  std::string PaneTitle() const;
  // Polls the pane until it contains `text`; returns the last capture either way.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10),
               std::string* lastCapture = nullptr) const;

 private:
  std::string run(const std::string& args) const;
  std::string socket_;
  std::string name_ = "zelvik-e2e";
};

}  // namespace zelvik::testing
