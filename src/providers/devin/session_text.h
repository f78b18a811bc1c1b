// Reading a Devin session: the answer text inside its message list or structured output,
// whether its status has ended, and the clean-up an answer gets before it is shown.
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

// The newest assistant-looking message's text, or empty. Other messages (the user's own
// prompts among them) are never taken for an answer.
std::string extractFromMessages(const Json& messages);

// The answer readable in session details: from the messages, else from the structured
// output; trimmed, empty when there is none.
std::string extractOutputText(const Json& details);

bool isTerminalStatus(std::string_view statusEnum, std::string_view status);

// Non-breaking spaces become spaces, CR LF and lone CR become LF, tabs become four spaces
// and each run of invalid UTF-8 becomes one "?".
std::string sanitizeForTerminal(std::string_view text);

}  // namespace zelvik::providers::devin
