// Emoji short-codes: ":rocket:" and friends written the way chat services and GitHub do,
// shown as the emoji they name.
#pragma once

#include <string>
#include <string_view>

namespace zelvik::markdown {

// The emoji for a short-code name without its colons ("smile"), or "" when unknown.
std::string_view EmojiFor(std::string_view name);

// `text` with every known ":name:" replaced by its emoji; unknown names and lone colons
// (times like 10:30:00) are left as they are.
std::string ReplaceEmojiShortcodes(std::string_view text);

}  // namespace zelvik::markdown
