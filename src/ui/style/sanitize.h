// Making outside text (model answers, service messages, file contents, names) safe to
// draw: a terminal acts on control characters and escape sequences, so a text could move
// the cursor, retitle the window or write the clipboard (OSC 52) if it were drawn as it
// came; and invisible formatting characters could make it read otherwise than it is (bidi
// overrides reversing a line, zero-width characters hiding inside a name).
// Callers keep the original text and sanitise only what they draw.
#pragma once

#include <string>
#include <string_view>

namespace zelvik::ui {

enum class SanitizeMode {
  // Answers, messages, file contents: line feeds and tabs stay, and so do the zero-width
  // joiners (U+200C, U+200D) and variation selectors that sit inside a character sequence
  // (emoji, Persian and Indic words need them); loose ones, with nothing to join or
  // select, go.
  Text,
  // Model, tool and provider names: one line (line feeds and tabs become spaces) and no
  // joiners or variation selectors at all, so two names that look alike are alike.
  Name,
};

// `text` with every escape sequence (ESC and what follows it: CSI, OSC, DCS, ...), every
// C0 control other than line feed and tab, DEL and every C1 control (U+0080..U+009F)
// removed, and the invisible formatting characters that can disguise text: the bidi
// embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069), the zero-width
// space (U+200B), the word joiner (U+2060) and the byte order mark (U+FEFF). Invalid UTF-8
// becomes U+FFFD first, so no stray byte can act as an 8-bit C1 control either.
std::string SanitizeForDisplay(std::string_view text, SanitizeMode mode = SanitizeMode::Text);

}  // namespace zelvik::ui
