// The escape sequences that switch the terminal's screen modes on and off.
#include "ui/terminal/terminal.h"

namespace zelvik::ui {

std::string ModesOnSequence(const TerminalModes& modes) {
  std::string out;
  if (modes.altScreen) out += "\x1b[?1049h";
  if (modes.hideCursor) out += "\x1b[?25l";
  if (modes.bracketedPaste) out += "\x1b[?2004h";
  if (modes.mouse) out += "\x1b[?1000h\x1b[?1006h";
  return out;
}

std::string ModesOffSequence(const TerminalModes& modes) {
  // Reverse order; styling reset first so the shell prompt is not left coloured.
  std::string out = "\x1b[0m";
  if (modes.mouse) out += "\x1b[?1006l\x1b[?1000l";
  if (modes.bracketedPaste) out += "\x1b[?2004l";
  out += "\x1b[?25h";
  if (modes.altScreen) out += "\x1b[?1049l";
  return out;
}

}  // namespace zelvik::ui
