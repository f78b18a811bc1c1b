// Making model- and service-supplied text safe to draw in the chat screen, and the texts
// the screen derives from errors. Only what is drawn is cleaned; the history keeps the
// text exactly as it came.
#pragma once

#include <string>
#include <string_view>

namespace zelvik::screens::chat {

// `text` without terminal escape sequences of the common shapes: ESC and one final
// character, CSI with digits, ";" and "?", and OSC up to BEL. Used for error texts.
std::string stripANSI(std::string_view text);

// `text` fit to draw: every escape sequence and control character removed (line breaks
// kept), tabs widened to four spaces.
std::string displayText(std::string_view text);

// The text of an error turn for a failed request (without the leading "x ").
std::string chatErrorText(std::string_view providerID, std::string_view message);

}  // namespace zelvik::screens::chat
