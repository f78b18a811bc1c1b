// Texts leave a tool as valid UTF-8 and within their byte limit: a raw byte or half a
// character in a tool result would make every later request carrying the conversation
// (and every save of it) fail to encode.
#pragma once

#include <string>
#include <string_view>

namespace zelvik::tools {

// `s` repaired (invalid sequences become U+FFFD) and, when longer than `maxBytes`, cut on
// a character boundary to at most `maxBytes` bytes with `note` appended.
std::string CutWithNote(std::string_view s, std::size_t maxBytes, std::string_view note);

}  // namespace zelvik::tools
