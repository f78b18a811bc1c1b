// Making outside text (model answers, service messages, file contents) safe to draw: a
// terminal acts on control characters and escape sequences, so a text could move the
// cursor, retitle the window or write the clipboard (OSC 52) if it were drawn as it came.
// Callers keep the original text and sanitise only what they draw.
#pragma once

#include <string>
#include <string_view>

namespace zelvik::ui {

// `text` with every escape sequence (ESC and what follows it: CSI, OSC, DCS, ...), every
// C0 control other than line feed and tab, DEL and every C1 control (U+0080..U+009F)
// removed. Invalid UTF-8 becomes U+FFFD first, so no stray byte can act as an 8-bit C1
// control either.
std::string SanitizeForDisplay(std::string_view text);

}  // namespace zelvik::ui
