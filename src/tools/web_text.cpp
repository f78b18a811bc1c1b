// Text helpers of the web tools: percent-encoding and HTML stripping.
#include <cctype>
#include <string>
#include <vector>

#include "core/text.h"
#include "tools/web.h"

namespace zelvik::tools {
namespace {

// The unreserved characters of RFC 3986; `std::isalnum` follows the current C locale.
bool Unreserved(unsigned char c) { return std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~'; }

// Case-insensitive prefix test at offset `at`. Only `s` is lowered, so `prefix` must already be
// lower case. It expects `at <= s.size()`; the subtraction then counts the bytes left.
bool StartsWithFold(std::string_view s, std::size_t at, std::string_view prefix) {
  if (s.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[at + i])) != prefix[i]) return false;
  }
  return true;
}

std::size_t FindFold(std::string_view s, std::size_t from, std::string_view needle) {
  for (std::size_t i = from; i + needle.size() <= s.size(); ++i) {
    if (StartsWithFold(s, i, needle)) return i;
  }
  return std::string_view::npos;
}

}  // namespace

// A space becomes '+', and every byte outside the unreserved set becomes %XX in upper-case hex.
// For example, "a b/é" gives "a+b%2F%C3%A9", because é is two bytes in UTF-8.
std::string QueryEscape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string PathSegmentEscape(std::string_view s) { return QueryEscape(s); }

// The first pass drops tags, plus script and style blocks with their contents. The second pass
// trims lines.
std::string StripHTML(std::string_view html) {
  std::string kept;
  kept.reserve(html.size());
  bool inTag = false;
  for (std::size_t i = 0; i < html.size(); ++i) {
    char c = html[i];
    if (!inTag && c == '<') {
      // Script and style blocks are dropped whole, up to their closing tag.
      std::string_view closing;
      // "<script" matches any tag name starting that way, while a style tag needs a space or '>'
      // right after the name.
      if (StartsWithFold(html, i, "<script")) {
        closing = "</script";
      } else if (StartsWithFold(html, i, "<style ") || StartsWithFold(html, i, "<style>")) {
        closing = "</style";
      }
      if (!closing.empty()) {
        // The search for the closing tag is case-insensitive too. An unclosed block drops the rest
        // of the page.
        std::size_t end = FindFold(html, i + 1, closing);
        if (end == std::string_view::npos) break;
        i = end;  // the closing tag itself is skipped as a tag
        // `i` now points at the closing tag's '<', so tag mode consumes everything through its
        // '>'.
        inTag = true;
        continue;
      }
      inTag = true;
      continue;
    }
    if (inTag) {
      if (c == '>') inTag = false;
      continue;
    }
    kept += c;
  }
  // Each line is trimmed and empty lines are dropped, so runs of blank lines and indentation left
  // by removed markup vanish.
  std::string out;
  std::string_view rest = kept;
  while (true) {
    auto newline = rest.find('\n');
    std::string_view line = text::TrimSpace(rest.substr(0, newline));
    if (!line.empty()) {
      if (!out.empty()) out += "\n";
      out += line;
    }
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }
  return out;
}

}  // namespace zelvik::tools
