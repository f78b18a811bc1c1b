/*
 * UTF-8 text helpers built around one decoder, DecodeRune, which wraps utf8proc_iterate and turns
 * any invalid byte into a one-byte step with code point -1. Every scanning loop advances by the
 * length DecodeRune returns, so each invalid byte is counted, copied, replaced or escaped as a
 * single unit. Counting, cutting, padding, trimming, splitting and quoting work on code points,
 * and utf8proc supplies lower-casing and the general categories behind white space and
 * printability. The escape-sequence functions work on raw bytes instead, since ESC and the
 * sequence delimiters are all ASCII.
 */
#include "core/text.h"

#include <utf8proc.h>

#include <cstdio>

namespace zelvik::text {

// utf8proc sees only the bytes from pos to the end, so a sequence cut off by the end of s decodes
// as invalid; every caller here keeps pos below s.size().
int DecodeRune(std::string_view s, std::size_t pos, int& codePoint) {
  utf8proc_int32_t cp = -1;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos),
                            static_cast<utf8proc_ssize_t>(s.size() - pos), &cp);
  // A non-positive length is a utf8proc error; reporting length 1 lets callers skip exactly one
  // byte and try again at the next.
  if (n <= 0 || cp < 0) {
    codePoint = -1;
    return 1;
  }
  codePoint = cp;
  return static_cast<int>(n);
}

void AppendRune(std::string& out, int codePoint) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(codePoint, buf);
  // A code point utf8proc cannot encode is written as U+FFFD instead.
  if (n <= 0) {
    out.append("\xEF\xBF\xBD");
    return;
  }
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// Example: "é" followed by a stray 0xFF byte counts 2, one two-byte character and one invalid
// byte.
std::size_t CodePointCount(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size();) {
    int cp;
    i += static_cast<std::size_t>(DecodeRune(s, i, cp));
    ++count;
  }
  return count;
}

std::string CutCodePoints(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  // Stops at n code points or at the end, so an n above the count returns all of s and n of 0
  // returns an empty string.
  for (std::size_t count = 0; i < s.size() && count < n; ++count) {
    int cp;
    i += static_cast<std::size_t>(DecodeRune(s, i, cp));
  }
  return std::string(s.substr(0, i));
}

std::string Truncate(std::string_view s, std::size_t n, std::string_view ellipsis) {
  // Text exactly n code points long is kept without the ellipsis. Example: Truncate("abcdef", 3)
  // gives "abc...", which is longer than n.
  if (CodePointCount(s) <= n) return std::string(s);
  return CutCodePoints(s, n) + std::string(ellipsis);
}

std::string PadRight(std::string_view s, std::size_t width) {
  std::string out(s);
  // Counts code points, not display cells. Example: "ab" padded to width 5 gains three spaces.
  auto count = CodePointCount(s);
  if (count < width) out.append(width - count, ' ');
  return out;
}

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    int cp;
    int n = DecodeRune(s, i, cp);
    // An invalid byte is copied unchanged, so lower-casing never repairs or drops bytes.
    if (cp < 0) {
      out.push_back(s[i]);
    } else if (cp < 0x80) {
      // ASCII is handled without utf8proc by shifting A..Z up by 32.
      out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
    } else {
      // The lower-case form is re-encoded, so its byte length may differ from the input's.
      AppendRune(out, utf8proc_tolower(cp));
    }
    i += static_cast<std::size_t>(n);
  }
  return out;
}

namespace {
bool isSpace(int cp) {
  if (cp < 0) return false;
  // NEL (0x85) and no-break space (0xA0) are listed by value; other non-ASCII code points count
  // when their category is a space, line or paragraph separator. Invalid bytes (-1) are never
  // space.
  if (cp == ' ' || (cp >= '\t' && cp <= '\r') || cp == 0x85 || cp == 0xA0) return true;
  if (cp < 0x80) return false;
  auto cat = utf8proc_category(cp);
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}
}  // namespace

// Returns a view into s, so s must outlive the result.
std::string_view TrimSpace(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    int cp;
    int n = DecodeRune(s, start, cp);
    if (!isSpace(cp)) break;
    start += static_cast<std::size_t>(n);
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the start of the previous character.
    std::size_t back = end - 1;
    while (back > start && (static_cast<unsigned char>(s[back]) & 0xC0) == 0x80) --back;
    int cp;
    int n = DecodeRune(s, back, cp);
    // If decoding from the found lead byte does not end exactly at end, the last bytes are not one
    // whole character (a stray continuation byte, say), and trimming stops there.
    if (back + static_cast<std::size_t>(n) != end || !isSpace(cp)) break;
    end = back;
  }
  return s.substr(start, end - start);
}

// Example: "  a  b " gives {"a", "b"}; empty or all-space input gives an empty vector.
std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  std::string current;
  for (std::size_t i = 0; i < s.size();) {
    int cp;
    int n = DecodeRune(s, i, cp);
    if (isSpace(cp)) {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current.append(s.substr(i, static_cast<std::size_t>(n)));
    }
    i += static_cast<std::size_t>(n);
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

bool ValidUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    int cp;
    int n = DecodeRune(s, i, cp);
    if (cp < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::string ToValidUTF8(std::string_view s) {
  // Valid text is copied unchanged; otherwise each invalid byte gets its own U+FFFD, so two bad
  // bytes in a row give two replacements.
  if (ValidUTF8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    int cp;
    int n = DecodeRune(s, i, cp);
    if (cp < 0) {
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(s.substr(i, static_cast<std::size_t>(n)));
    }
    i += static_cast<std::size_t>(n);
  }
  return out;
}

std::string_view CutBytesOnBoundary(std::string_view s, std::size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  std::size_t end = maxBytes;
  // Back up over continuation bytes; then check the lead byte's sequence fits.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  char buf[16];
  for (std::size_t i = 0; i < s.size();) {
    int cp;
    int n = DecodeRune(s, i, cp);
    if (cp < 0) {
      // An invalid byte is shown as \x with its raw byte value.
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += buf;
    } else {
      switch (cp) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\v':
          out += "\\v";
          break;
        default: {
          auto cat = utf8proc_category(cp);
          // Printable excludes controls, format characters, unassigned, private-use and surrogate
          // code points, line and paragraph separators, and every space separator except the ASCII
          // space.
          bool printable = cp >= 0x20 && cp != 0x7F && cat != UTF8PROC_CATEGORY_CC && cat != UTF8PROC_CATEGORY_CF &&
                           cat != UTF8PROC_CATEGORY_CN && cat != UTF8PROC_CATEGORY_CO && cat != UTF8PROC_CATEGORY_CS &&
                           cat != UTF8PROC_CATEGORY_ZL && cat != UTF8PROC_CATEGORY_ZP &&
                           (cat != UTF8PROC_CATEGORY_ZS || cp == ' ');
          if (printable) {
            out.append(s.substr(i, static_cast<std::size_t>(n)));
          } else if (cp < 0x80) {
            std::snprintf(buf, sizeof buf, "\\x%02x", cp);
            out += buf;
          } else if (cp <= 0xFFFF) {
            std::snprintf(buf, sizeof buf, "\\u%04x", cp);
            out += buf;
          } else {
            std::snprintf(buf, sizeof buf, "\\U%08x", cp);
            out += buf;
          }
        }
      }
    }
    i += static_cast<std::size_t>(n);
  }
  out += "\"";
  return out;
}

bool Contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::size_t EscapeLength(std::string_view s, std::size_t pos) {
  std::size_t i = pos + 1;
  // ESC as the last byte of s is a sequence of one byte.
  if (i >= s.size()) return 1;
  char kind = s[i];
  if (kind == '[') {
    // Parameters and intermediates, then one final byte 0x40..0x7E.
    for (++i; i < s.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      // Example: ESC [ 3 1 m: 'm' is the first byte in 0x40..0x7E, so the length is 5.
      if (c >= 0x40 && c <= 0x7e) return i + 1 - pos;
    }
    return s.size() - pos;
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^') {
    for (++i; i < s.size(); ++i) {
      // OSC, DCS, APC and PM end at BEL or at ESC followed by a backslash, which are included in
      // the length.
      if (s[i] == '\a') return i + 1 - pos;
      if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '\\') return i + 2 - pos;
    }
    return s.size() - pos;
  }
  return 2;
}

std::string StripEscapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto esc = s.find('\x1b', i);
    if (esc == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, esc - i));
    // EscapeLength is at least 1, so i always moves past the ESC and the loop ends.
    i = esc + EscapeLength(s, esc);
  }
  return out;
}

}  // namespace zelvik::text
