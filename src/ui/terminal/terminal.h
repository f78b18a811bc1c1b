// Terminal: the program's terminal in full-screen use — raw input (every key, Ctrl+C,
// Ctrl+Z, Ctrl+S and Ctrl+V included, arrives as bytes), the screen modes (alternate
// screen, hidden cursor, bracketed paste, mouse reports), its size, and waiting for input
// in a way another thread can interrupt.
//
// Restoring is guaranteed: the destructor undoes everything, and until then the modes
// are also undone on exit(), on termination signals and on crash signals; a stop
// (SIGTSTP) restores the terminal and a continue puts raw mode and the modes back.
//
// One terminal can be open at a time. The implementation is per system
// (terminal_posix.cpp, terminal_windows.cpp).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zelvik::ui {

struct TerminalSize {
  int width = 0;
  int height = 0;
};

struct TerminalModes {
  bool altScreen = true;
  bool hideCursor = true;
  bool bracketedPaste = true;
  bool mouse = true;  // button and wheel reports in SGR encoding
};

// What one wait for input brought; several fields can be set at once. All empty means
// the timeout passed.
struct TerminalInput {
  std::string bytes;
  bool resized = false;  // the window size changed
  bool resumed = false;  // the program continued after a stop; the screen must be redrawn
  bool woken = false;    // Wake() was called
  bool closed = false;   // input ended (the terminal went away)
};

class Terminal {
 public:
  // The controlling terminal (standard input and output, or the terminal device when
  // they are redirected).
  static Result<std::unique_ptr<Terminal>> Open();
  // A terminal device by path (a pseudo-terminal in tests); empty means Open().
  static Result<std::unique_ptr<Terminal>> OpenPath(const std::string& path);

  virtual ~Terminal() = default;

  // Raw mode plus the given screen modes.
  virtual Error Start(const TerminalModes& modes) = 0;
  // Everything back as it was before Start; safe to call more than once.
  virtual void Restore() = 0;

  virtual TerminalSize Size() = 0;
  // Writes all of `bytes` (one system call when the terminal takes them at once).
  virtual Error Write(std::string_view bytes) = 0;
  // Switches the alternate screen on or off while running.
  virtual Error SetAltScreen(bool on) = 0;
  virtual Error SetCursorVisible(bool visible) = 0;

  // Waits for input, at most `timeout` when given.
  virtual TerminalInput Read(std::optional<std::chrono::milliseconds> timeout) = 0;
  // Makes a waiting (or the next) Read return with `woken` set; safe from any thread.
  virtual void Wake() = 0;
};

// True when standard output is a terminal (not a pipe or a file): sequences meant for the
// terminal itself, such as the window title, are written only then.
bool StdoutIsTerminal();
// True when standard input is a terminal: a console command may ask the user there.
bool StdinIsTerminal();

// The escape sequences for the modes, shared by every implementation.
std::string ModesOnSequence(const TerminalModes& modes);
std::string ModesOffSequence(const TerminalModes& modes);

}  // namespace zelvik::ui
