// File-name patterns for search_files: "*", "?" and "[...]" within one name, and "**"
// standing for any number of folders.
#pragma once

#include <string_view>

namespace zelvik::tools {

// Matches one file name against a pattern: "*" any run of characters without "/", "?"
// one character, "[abc]", "[a-z]" and "[^a-z]" sets, "\" escapes the next character.
// A malformed pattern (an unclosed set, a trailing "\") matches nothing.
bool MatchName(std::string_view pattern, std::string_view name);

// The search_files test of one entry: a pattern without "**" is matched against the name
// alone; otherwise the part before "**" must be the leading folder(s) of `relPath` and
// the part after it must match the name or the end of `relPath`.
bool GlobMatch(std::string_view pattern, std::string_view name, std::string_view relPath);

}  // namespace zelvik::tools
