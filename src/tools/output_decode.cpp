// Decoding and cleaning of command output, shared by every system.
#include "tools/output_decode.h"

#include <array>

#include "core/text.h"

namespace zelvik::tools {
namespace {

// The upper half of code page 866 (0x80-0xFF) as Unicode code points.
constexpr std::array<char16_t, 128> kCP866High = {
    // 0x80: А-П
    0x0410,
    0x0411,
    0x0412,
    0x0413,
    0x0414,
    0x0415,
    0x0416,
    0x0417,
    0x0418,
    0x0419,
    0x041A,
    0x041B,
    0x041C,
    0x041D,
    0x041E,
    0x041F,
    // 0x90: Р-Я
    0x0420,
    0x0421,
    0x0422,
    0x0423,
    0x0424,
    0x0425,
    0x0426,
    0x0427,
    0x0428,
    0x0429,
    0x042A,
    0x042B,
    0x042C,
    0x042D,
    0x042E,
    0x042F,
    // 0xA0: а-п
    0x0430,
    0x0431,
    0x0432,
    0x0433,
    0x0434,
    0x0435,
    0x0436,
    0x0437,
    0x0438,
    0x0439,
    0x043A,
    0x043B,
    0x043C,
    0x043D,
    0x043E,
    0x043F,
    // 0xB0: box drawing
    0x2591,
    0x2592,
    0x2593,
    0x2502,
    0x2524,
    0x2561,
    0x2562,
    0x2556,
    0x2555,
    0x2563,
    0x2551,
    0x2557,
    0x255D,
    0x255C,
    0x255B,
    0x2510,
    // 0xC0
    0x2514,
    0x2534,
    0x252C,
    0x251C,
    0x2500,
    0x253C,
    0x255E,
    0x255F,
    0x255A,
    0x2554,
    0x2569,
    0x2566,
    0x2560,
    0x2550,
    0x256C,
    0x2567,
    // 0xD0
    0x2568,
    0x2564,
    0x2565,
    0x2559,
    0x2558,
    0x2552,
    0x2553,
    0x256B,
    0x256A,
    0x2518,
    0x250C,
    0x2588,
    0x2584,
    0x258C,
    0x2590,
    0x2580,
    // 0xE0: р-я
    0x0440,
    0x0441,
    0x0442,
    0x0443,
    0x0444,
    0x0445,
    0x0446,
    0x0447,
    0x0448,
    0x0449,
    0x044A,
    0x044B,
    0x044C,
    0x044D,
    0x044E,
    0x044F,
    // 0xF0: Ё ё Є є Ї ї Ў ў ° ∙ · √ № ¤ ■ nbsp
    0x0401,
    0x0451,
    0x0404,
    0x0454,
    0x0407,
    0x0457,
    0x040E,
    0x045E,
    0x00B0,
    0x2219,
    0x00B7,
    0x221A,
    0x2116,
    0x00A4,
    0x25A0,
    0x00A0,
};

}  // namespace

// Bytes below 0x80 are copied as they are; each higher byte is looked up at index b - 0x80 (0x85
// reads kCP866High[5]). No byte is rejected, so every input decodes.
std::string DecodeCP866(std::string_view bytes) {
  std::string out;
  // This is only a size hint: a table entry at or above U+0800 takes three bytes in UTF-8, and the
  // string then grows.
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      text::AppendRune(out, kCP866High[b - 0x80]);
    }
  }
  return out;
}

std::optional<std::string> DecodeUTF16LE(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    int unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    // A high surrogate needs a low one right after it. The bytes 3D D8 00 DE are the units D83D
    // and DE00, which give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      int low = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      text::AppendRune(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      // Together with the loop's own step of 2, this skips both units of the pair.
      i += 2;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return std::nullopt;
    } else {
      text::AppendRune(out, unit);
    }
  }
  return out;
}

std::string StripControls(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(input[i]);
    // "\x1B[31m" is dropped whole: the scan stops at "m", the first byte in 0x40-0x7E, and the
    // loop's ++i steps past it. An ESC without "[" after it falls to the control test below and is
    // dropped alone.
    if (c == 0x1B && i + 1 < input.size() && input[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < input.size() && !(input[j] >= 0x40 && input[j] <= 0x7E)) ++j;
      i = j;  // the final byte (or the end) is skipped by the loop
      continue;
    }
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so this byte-wise filter never
    // cuts one apart.
    if (c < 32 && c != '\n' && c != '\r' && c != '\t') continue;
    out += static_cast<char>(c);
  }
  return out;
}

std::string CleanOutput(std::string_view raw) {
  std::string decoded;
  // 0xFF never occurs in valid UTF-8, so the byte-order-mark test only makes sense after this test
  // fails.
  if (text::ValidUTF8(raw)) {
    decoded.assign(raw);
  } else if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF &&
             static_cast<unsigned char>(raw[1]) == 0xFE) {
    auto utf16 = DecodeUTF16LE(raw.substr(2));
    // If the text after the mark is not well-formed UTF-16, the whole input, mark included, is
    // decoded the console's way instead.
    decoded = utf16 ? *utf16 : DecodeConsoleBytes(raw);
  } else {
    decoded = DecodeConsoleBytes(raw);
  }
  // Controls are stripped only after decoding. Done earlier, the zero high bytes of UTF-16 units
  // would be removed as control characters.
  return text::ToValidUTF8(StripControls(decoded));
}

}  // namespace zelvik::tools
