/*
 * Sanitises outside text for display, then replaces each remaining newline and tab with a space.
 */
#include "app/console_text.h"

#include "ui/style/sanitize.h"

namespace zelvik::app {

std::string ConsoleText(std::string_view text) {
  std::string clean = ui::SanitizeForDisplay(text);
  for (char& c : clean) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  return clean;
}

}  // namespace zelvik::app
