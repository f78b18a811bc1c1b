// Turning a command's raw output into clean text for the model: the bytes are decoded
// (UTF-8, UTF-16 with a byte-order mark, else the console's own character set), colour
// and cursor sequences are removed, and only printable characters, line breaks and tabs
// are kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelvik::tools {

// Code page 866, the Cyrillic DOS/console code page, to UTF-8.
std::string DecodeCP866(std::string_view bytes);

// UTF-16 little-endian (no mark) to UTF-8; nothing for an odd length or a broken
// surrogate pair.
std::optional<std::string> DecodeUTF16LE(std::string_view bytes);

// Bytes that are not UTF-8, decoded as the console writes them: the locale's character
// set on POSIX systems, code page 866 on Windows. Undecodable bytes become U+FFFD.
std::string DecodeConsoleBytes(std::string_view bytes);

#if !defined(_WIN32)
// `bytes` in the named character set (an iconv name such as "KOI8-R") to UTF-8, with
// U+FFFD for what cannot be decoded; an unknown set leaves invalid bytes replaced only.
std::string DecodeCharset(std::string_view bytes, const char* charset);
#endif

// Removes every CSI sequence (ESC "[" ... final byte 0x40-0x7E; an unfinished one drops
// the rest) and then every character below 32 except "\n", "\r" and "\t".
std::string StripControls(std::string_view text);

// The whole cleaning of one output stream.
std::string CleanOutput(std::string_view raw);

}  // namespace zelvik::tools
