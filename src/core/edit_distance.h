// The edit distance between two texts: the fewest insertions, deletions and substitutions
// of single characters that turn one into the other. Characters are Unicode code points,
// so a mistyped Cyrillic letter counts once, not once per byte.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelvik {

// Levenshtein distance between two UTF-8 texts, by code point (an invalid byte is one
// character of its own).
std::size_t EditDistance(std::string_view a, std::string_view b);

}  // namespace zelvik
