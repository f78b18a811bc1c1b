// Program: runs a model full-screen on the real terminal. It switches the terminal to raw
// mode and the alternate screen, reads and decodes input on its own thread, reports the
// window size at start and on every change, draws frames through the renderer, and puts
// the terminal back on every way out.
//
//     RootModel root(...);
//     ui::Program program(root);
//     if (auto err = program.Run()) { ... }
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/error.h"
#include "ui/runtime/loop.h"
#include "ui/runtime/model.h"
#include "ui/terminal/terminal.h"

namespace zelvik::ui {

struct ProgramOptions {
  TerminalModes modes;
  int fps = 60;
  // How long to wait for the rest of an escape sequence before a lone Esc counts as Esc.
  std::chrono::milliseconds escapeTimeout{50};
  // A terminal device to use instead of the controlling terminal (tests).
  std::string terminalPath;
};

class Program {
 public:
  explicit Program(Model& model, ProgramOptions options = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Runs until the model quits; the error says why the run failed, if it did.
  Error Run();

  // Thread-safe: a message from outside, and ending the run.
  void Send(Msg msg);
  void Quit();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zelvik::ui
