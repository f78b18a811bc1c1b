// Decoding and cleaning of command output.
#include "tools/output_decode.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace zelvik::tools {
namespace {

TEST(DecodeCP866, ReadsARussianConsole) {
  // "Привет, мир! Ёё" in code page 866.
  std::string bytes = "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0! \xF0\xF1";
  EXPECT_EQ(DecodeCP866(bytes), "Привет, мир! Ёё");
  // Box-drawing characters in the upper half of the code page decode as well as letters do.
  EXPECT_EQ(DecodeCP866("\xC4\xB3\xDB"), "─│█");
}

TEST(DecodeUTF16LE, DecodesPairsAndRejectsBrokenInput) {
  // Input is read as 16-bit little-endian units of two bytes each.
  EXPECT_EQ(DecodeUTF16LE(std::string("h\0\x1f\x04", 4)), "hП");
  // A surrogate pair becomes a single four-byte UTF-8 character.
  EXPECT_EQ(DecodeUTF16LE(std::string("\x3d\xd8\x00\xde", 4)), "\U0001F600");
  // An odd length, a lone high surrogate and a lone low surrogate each give a false result.
  EXPECT_FALSE(DecodeUTF16LE(std::string("a\0b", 3)));
  EXPECT_FALSE(DecodeUTF16LE(std::string("\x3d\xd8", 2)));
  EXPECT_FALSE(DecodeUTF16LE(std::string("\x00\xdc", 2)));
}

TEST(StripControls, RemovesEscapeSequencesAndControlCharacters) {
  EXPECT_EQ(StripControls("\x1b[31mred\x1b[0m plain"), "red plain");
  EXPECT_EQ(StripControls("a\x1b[?25lb"), "ab");
  // Tab, CR and LF are kept. BEL, BS and NUL are removed. DEL (0x7f) stays.
  EXPECT_EQ(StripControls(std::string_view("keep\ttab\r\nline\x07\x08\x00\x7f!", 19)), "keep\ttab\r\nline\x7f!");
  // An escape sequence cut off at the end of the input is dropped whole.
  EXPECT_EQ(StripControls("cut \x1b[12;3"), "cut ");
}

TEST(CleanOutput, PicksTheEncodingByContent) {
  struct Case {
    std::string raw;
    std::string clean;
  };
  const Case cases[] = {
      {"уже UTF-8 \x1b[1mжирный\x1b[0m", "уже UTF-8 жирный"},
      {std::string("\xff\xfe\x1f\x04\x40\x04\x38\x04", 8), "При"},
  };
  // The first case is already UTF-8 and only loses its styling codes. The second starts with the
  // FF FE byte-order mark and is read as UTF-16LE.
  for (const auto& c : cases) EXPECT_EQ(CleanOutput(c.raw), c.clean);
  // Broken UTF-16 falls back to the console's set; whatever that is, the result is text.
  EXPECT_TRUE(text::ValidUTF8(CleanOutput(std::string("\xff\xfe\x41", 3))));
}

TEST(DecodeCharset, UsesTheNamedSetAndReplacesWhatItCannotRead) {
  // "Мир" in KOI8-R.
  EXPECT_EQ(DecodeCharset("\xed\xc9\xd2", "KOI8-R"), "Мир");
  EXPECT_EQ(DecodeCharset("ok\xff", "UTF-8"), "ok\uFFFD");
  // An unknown charset name does not fail; bytes it cannot read become U+FFFD.
  EXPECT_EQ(DecodeCharset("a\xe9", "NO-SUCH-CHARSET"), "a\uFFFD");
  // Naming CP866 gives the same result as the dedicated decoder.
  EXPECT_EQ(DecodeCharset("\x8F\xE0\xA8", "CP866"), DecodeCP866("\x8F\xE0\xA8"));
}

}  // namespace
}  // namespace zelvik::tools
