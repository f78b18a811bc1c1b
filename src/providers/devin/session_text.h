// Reading a Devin session: the answer text inside its message list or structured output,
// how far the session is, whether an identifier is safe to put in an address, and the
// clean-up an answer gets before it is shown.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"

namespace zelvik::providers::devin {

// Text of any decoded JSON value: strings trimmed, numbers and booleans in their JSON form,
// objects by their first well-known text member (else all their texts), lists by all their
// element texts, one per line.
std::string extractTextFromAny(const Json& value);

// True for an object whose role, source, author, sender or type names Devin's side.
bool looksAssistantMessage(const Json& message);

// How far a session is. Working: Devin is busy (also while a suspended session resumes).
// Ended: Devin has stopped and left the word to the user — "blocked" (waiting for the
// user), finished, expired or suspended. Unknown: the answer says neither.
enum class SessionPhase { Unknown, Working, Ended };

// The phase from `status_enum`, else from the older free-form `status`.
SessionPhase sessionPhase(std::string_view statusEnum, std::string_view status);

// True for an identifier Devin could have issued: 1 to 128 letters, digits, "-" and "_".
// Anything else (a "/" or "?" that would change the address asked for, spaces, control
// characters) is refused before it goes into a request path.
bool isSafeSessionID(std::string_view id);

// Non-breaking spaces become spaces, CR LF and lone CR become LF, tabs become four spaces
// and each run of invalid UTF-8 becomes one "?".
std::string sanitizeForTerminal(std::string_view text);

}  // namespace zelvik::providers::devin
