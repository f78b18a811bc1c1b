// Text helpers shared by every layer: UTF-8 code-point counting and cutting, padding by
// code points, Unicode case folding and white space, quoting, repair of invalid UTF-8 and
// removal of terminal escape sequences.
// "Characters" in user-facing rules are code points; display width (cells) lives in the
// UI library.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zelvik::text {

// Number of code points (invalid bytes count one each).
std::size_t CodePointCount(std::string_view s);

// The first `n` code points of `s` (never splits a character).
std::string CutCodePoints(std::string_view s, std::size_t n);

// `s` cut to `n` code points with `ellipsis` appended when it was longer.
std::string Truncate(std::string_view s, std::size_t n, std::string_view ellipsis = "...");

// `s` padded with spaces on the right to `width` code points (like %-28s counted in
// characters); longer text is left as it is.
std::string PadRight(std::string_view s, std::size_t width);

// Unicode lower case (Cyrillic included).
std::string ToLower(std::string_view s);

// Removes leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view s);

// Splits at runs of Unicode white space; no empty fields.
std::vector<std::string> Fields(std::string_view s);

// True when `s` is valid UTF-8.
bool ValidUTF8(std::string_view s);

// `s` with every invalid byte sequence replaced by U+FFFD.
std::string ToValidUTF8(std::string_view s);

// The longest prefix of `s` not longer than `maxBytes` that ends on a character boundary.
std::string_view CutBytesOnBoundary(std::string_view s, std::size_t maxBytes);

// `s` in double quotes with special characters escaped as a Go-style %q does: \" \\ \n
// \t \r \a \b \f \v, other controls as \x.. or \u...., printable Unicode as is, and
// invalid bytes as \x...
std::string Quote(std::string_view s);

bool Contains(std::string_view haystack, std::string_view needle);

// printf-style formatting into a string of whatever length the result needs.
template <class... Args>
std::string Sprintf(const char* format, Args... args) {
  int n = std::snprintf(nullptr, 0, format, args...);
  if (n <= 0) return std::string();
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, args...);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Length in bytes of the escape sequence starting at `pos` (which holds ESC): CSI up to
// its final byte, OSC/DCS/APC/PM up to BEL or ST, otherwise ESC and one byte. A sequence
// cut off by the end of `s` runs to the end.
std::size_t EscapeLength(std::string_view s, std::size_t pos);

// `s` without its terminal escape sequences (as measured by EscapeLength); every other
// byte is kept. The one escape stripper: the UI's display sanitizer builds on it.
std::string StripEscapes(std::string_view s);

// Decodes the code point starting at `pos`; returns its length in bytes (1 for an invalid
// byte, in which case `codePoint` is -1).
int DecodeRune(std::string_view s, std::size_t pos, int& codePoint);

// Appends the UTF-8 encoding of `codePoint`.
void AppendRune(std::string& out, int codePoint);

}  // namespace zelvik::text
