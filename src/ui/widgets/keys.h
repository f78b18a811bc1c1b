// Small helpers the widgets share: key bindings and editing text as code points.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/runtime/events.h"

namespace zelvik::ui {

// A key binding: the key names that trigger one action. An empty binding never matches.
using KeyBinding = std::vector<std::string>;

bool Matches(const KeyMsg& key, const KeyBinding& binding);

// The editing keys the one-line and the multi-line editor share.
struct EditKeyMap {
  KeyBinding characterForward{"right", "ctrl+f"};
  KeyBinding characterBackward{"left", "ctrl+b"};
  KeyBinding wordForward{"alt+right", "ctrl+right", "alt+f"};
  KeyBinding wordBackward{"alt+left", "ctrl+left", "alt+b"};
  KeyBinding deleteWordBackward{"alt+backspace", "ctrl+w"};
  KeyBinding deleteCharacterBackward{"backspace", "ctrl+h"};
  KeyBinding deleteCharacterForward{"delete", "ctrl+d"};
  KeyBinding deleteAfterCursor{"ctrl+k"};
  KeyBinding deleteBeforeCursor{"ctrl+u"};
  KeyBinding lineStart{"home", "ctrl+a"};
  KeyBinding lineEnd{"end", "ctrl+e"};
};

// Text as code points (for cursor arithmetic) and back.
std::u32string ToRunes(std::string_view text);
std::string FromRunes(std::u32string_view runes);
// Cells one code point takes (0 for controls and combining marks), and a run of code
// points takes (measured by grapheme cluster, as everywhere in the library).
int RuneWidth(char32_t rune);
int RunesWidth(std::u32string_view runes);

// Typed or pasted text made fit for an editor: tabs become spaces, CR LF and CR become LF
// (or, when `keepNewlines` is false, every line break becomes a space), other control
// characters are dropped.
std::u32string SanitizeInput(std::string_view text, bool keepNewlines);

}  // namespace zelvik::ui
