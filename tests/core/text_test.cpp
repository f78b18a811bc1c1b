/*
 * Tests the UTF-8 helpers in text. Counting, cutting and padding go by code point rather than by
 * byte, and case and space handling covers Cyrillic and Unicode spaces. Invalid bytes become
 * U+FFFD, Quote escapes in the %q style, and StripEscapes removes terminal escape sequences.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace zelvik::text {
namespace {

TEST(Text, CodePointCutsAndPadding) {
  std::string cyr = "Привет, мир";
  // "Привет, мир" has 20 bytes (9 two-byte letters plus ", ") but 11 code points.
  EXPECT_EQ(CodePointCount(cyr), 11u);
  EXPECT_EQ(CutCodePoints(cyr, 6), "Привет");
  // "Ёж" is two code points, so three spaces make five; text already longer comes back unchanged.
  EXPECT_EQ(PadRight("Ёж", 5), "Ёж   ");
  EXPECT_EQ(PadRight("длинное", 3), "длинное");
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "ж";
  auto cut = Truncate(hundred, 80, "...");
  // 80 kept letters plus the three dots of "..." give 83 code points.
  EXPECT_EQ(CodePointCount(cut), 83u);
  EXPECT_TRUE(cut.ends_with("ж..."));
  EXPECT_EQ(Truncate("short", 80), "short");
}

TEST(Text, UnicodeCaseAndSpace) {
  EXPECT_EQ(ToLower("ВЕРСИЯ? Unauthorized_Client"), "версия? unauthorized_client");
  // The no-break space U+00A0 and ideographic space U+3000 are trimmed like ASCII space.
  EXPECT_EQ(TrimSpace("\u00a0 \t привет \n\u3000"), "привет");
  EXPECT_EQ(TrimSpace("   "), "");
  auto fields = Fields("  один\tдва\n\nтри ");
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[2], "три");
}

TEST(Text, InvalidUTF8IsRepairedAndCutsKeepCharacters) {
  std::string bad = "ok\xff\xfe!";
  EXPECT_FALSE(ValidUTF8(bad));
  // Each invalid byte maps to one U+FFFD of its own.
  EXPECT_EQ(ToValidUTF8(bad), "ok\uFFFD\uFFFD!");
  // "жж" is four bytes; three bytes may hold only the first letter.
  EXPECT_EQ(CutBytesOnBoundary("жж", 3), "ж");
  EXPECT_EQ(CutBytesOnBoundary("жж", 4), "жж");
}

TEST(Text, QuoteEscapesLikePercentQ) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"ok", "\"ok\""},          {"a\"b\\c", "\"a\\\"b\\\\c\""},        {"line\nnext\ttab", "\"line\\nnext\\ttab\""},
      {"ок", "\"ок\""},          {std::string("\x01", 1), "\"\\x01\""}, {"\xff", "\"\\xff\""},
      {"\u200b", "\"\\u200b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(StripEscapes, RemovesEverySequenceKindAndACutOffTail) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"\x1b[1;32mok\x1b[0m done", "ok done"},
      {"a\x1b]0;title\x07"
       "b",
       "ab"},
      {"a\x1b]52;c;eA==\x1b\\b", "ab"},
      {"a\x1bPdcs\x1b\\b", "ab"},
      {"a\x1b"
       "7b",
       "ab"},
      {"text\x1b[12", "text"},
      {"end\x1b", "end"},
      {"plain \xff\n", "plain \xff\n"},
  };
  // The cases cover a CSI colour code, OSC ended by BEL or by ESC \, DCS, the two-byte ESC 7 and
  // unfinished tails; the last case checks that plain invalid bytes and newlines survive. Quote
  // keeps the failure message readable.
  for (const auto& c : cases) EXPECT_EQ(StripEscapes(c.in), c.want) << Quote(c.in);
}

}  // namespace
}  // namespace zelvik::text
