// Glob matching over code points, with backtracking only at the last star.
#include "tools/glob.h"

#include <optional>
#include <vector>

#include "core/text.h"

namespace zelvik::tools {
namespace {

// Invalid UTF-8 becomes U+FFFD, so a pattern and a name are compared character by character rather
// than byte by byte.
std::vector<int> CodePoints(std::string_view s) {
  std::vector<int> out;
  for (std::size_t i = 0; i < s.size();) {
    int cp = 0;
    int n = text::DecodeRune(s, i, cp);
    out.push_back(cp < 0 ? 0xFFFD : cp);
    i += static_cast<std::size_t>(n);
  }
  return out;
}

// Matches the set starting at pattern[p] ("[") against c. Returns the index after "]",
// or nothing for a malformed set; `matched` tells whether c is in it.
std::optional<std::size_t> MatchSet(const std::vector<int>& pattern, std::size_t p, int c, bool& matched) {
  // A "]" right after "[" or "[^" is taken as a member, so "[]a]" matches "]" or "a". A "-" just
  // before the closing "]" is also a member, as in "[a-]". A backslash makes the next character
  // literal. A set with no closing "]" gives nothing.
  ++p;  // "["
  bool negate = p < pattern.size() && pattern[p] == '^';
  if (negate) ++p;
  bool inSet = false;
  bool first = true;
  while (true) {
    if (p >= pattern.size()) return std::nullopt;
    if (pattern[p] == ']' && !first) break;
    first = false;
    auto literal = [&](std::size_t& i) -> std::optional<int> {
      if (i >= pattern.size()) return std::nullopt;
      if (pattern[i] == '\\') {
        ++i;
        if (i >= pattern.size()) return std::nullopt;
      }
      return pattern[i++];
    };
    auto low = literal(p);
    if (!low) return std::nullopt;
    int high = *low;
    if (p < pattern.size() && pattern[p] == '-' && p + 1 < pattern.size() && pattern[p + 1] != ']') {
      ++p;
      auto h = literal(p);
      if (!h) return std::nullopt;
      high = *h;
    }
    // A reversed range such as "z-a" has low above high and matches nothing.
    if (*low <= c && c <= high) inSet = true;
  }
  matched = inSet != negate;
  return p + 1;
}

// Checks the whole pattern for well-formedness, so a bad pattern fails on every name.
bool WellFormed(const std::vector<int>& pattern) {
  for (std::size_t p = 0; p < pattern.size();) {
    if (pattern[p] == '\\') {
      if (p + 1 >= pattern.size()) return false;
      p += 2;
    } else if (pattern[p] == '[') {
      bool ignored = false;
      auto next = MatchSet(pattern, p, 0, ignored);
      if (!next) return false;
      p = *next;
    } else {
      ++p;
    }
  }
  return true;
}

}  // namespace

// "*", "?" and sets never match "/", and "/" matches only a literal "/". Each star records where
// it was seen. On a mismatch, the star takes one more character and matching resumes after it. For
// "*.txt" against "a.b.txt", the star grows to "a.b" before ".txt" matches.
bool MatchName(std::string_view patternText, std::string_view nameText) {
  auto pattern = CodePoints(patternText);
  auto name = CodePoints(nameText);
  if (!WellFormed(pattern)) return false;
  std::size_t p = 0, n = 0;
  std::optional<std::size_t> starP, starN;
  while (n < name.size()) {
    if (p < pattern.size()) {
      int pc = pattern[p];
      if (pc == '*') {
        starP = ++p;
        starN = n;
        continue;
      }
      if (name[n] != '/') {
        if (pc == '?') {
          ++p;
          ++n;
          continue;
        }
        if (pc == '[') {
          bool matched = false;
          auto next = MatchSet(pattern, p, name[n], matched);
          if (next && matched) {
            p = *next;
            ++n;
            continue;
          }
        } else {
          int literal = pc;
          std::size_t width = 1;
          if (pc == '\\') {
            // p + 1 is in range because WellFormed rejects a trailing backslash.
            literal = pattern[p + 1];
            width = 2;
          }
          if (literal == name[n]) {
            p += width;
            ++n;
            continue;
          }
        }
      } else if (pc == '/') {
        ++p;
        ++n;
        continue;
      }
    }
    // Mismatch: let the last star take one more character, unless that is a separator.
    if (starP && name[*starN] != '/') {
      p = *starP;
      n = ++*starN;
      continue;
    }
    return false;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool GlobMatch(std::string_view pattern, std::string_view name, std::string_view relPath) {
  auto doubleStar = pattern.find("**");
  if (doubleStar == std::string_view::npos) return MatchName(pattern, name);
  std::string_view prefix = pattern.substr(0, doubleStar);
  std::string_view suffix = pattern.substr(doubleStar + 2);
  if (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  if (!suffix.empty() && suffix.front() == '/') suffix.remove_prefix(1);
  // "src/**" means the folder src, not every path that merely begins with "src".
  if (!prefix.empty()) {
    if (relPath.substr(0, prefix.size()) != prefix) return false;
    if (relPath.size() > prefix.size() && relPath[prefix.size()] != '/') return false;
  }
  if (suffix.empty() || MatchName(suffix, name)) return true;
  if (relPath == suffix) return true;
  return relPath.size() > suffix.size() && relPath.substr(relPath.size() - suffix.size()) == suffix &&
         relPath[relPath.size() - suffix.size() - 1] == '/';
}

}  // namespace zelvik::tools
