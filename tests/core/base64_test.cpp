// Base64 against the test vectors of RFC 4648 and bytes above 0x7f.
#include "core/base64.h"

#include <gtest/gtest.h>

namespace zelvik {
namespace {

// Each expected string follows from 3-byte groups becoming 4 characters, with a last group of one
// or two bytes padded by "==" or "=": "foob" is "Zm9v" for "foo" plus "Yg==" for "b".
TEST(Base64Encode, MatchesTheStandardVectors) {
  // The last input is built with an explicit length of 4, so its zero byte stays in the string
  // instead of ending the literal.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00\x80", 4), "//4AgA=="},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(Base64Encode(input), expected) << input;
}

TEST(Base64Decode, RoundTripsAndRefusesMalformedText) {
  for (const std::string& input :
       std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\xff\xfe\x00\x80", 4)}) {
    std::string decoded;
    // ASSERT stops this iteration on a failed decode, so a stale `decoded` is never compared.
    ASSERT_TRUE(Base64Decode(Base64Encode(input), decoded)) << input;
    EXPECT_EQ(decoded, input);
  }
  std::string out;
  // The standard decoder refuses missing padding, padding in the wrong place, a space, a '!' and
  // the URL-safe characters '-' and '_'.
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zg=a", "Zm 9", "Zm9v!A==", "-_8="})
    EXPECT_FALSE(Base64Decode(bad, out)) << bad;
}

TEST(Base64URLDecode, TakesTheURLSafeAlphabetWithoutPadding) {
  std::string out;
  // In the URL alphabet '_' is 63 and '-' is 62, so "_-4" gives 0xff 0xee rather than the 0xff
  // 0xfe that "//4" gives.
  ASSERT_TRUE(Base64URLDecode("_-4AgA", out));
  EXPECT_EQ(out, std::string("\xff\xee\x00\x80", 4));
  ASSERT_TRUE(Base64URLDecode("Zm9vYg", out));
  EXPECT_EQ(out, "foob");
  // The URL decoder refuses padding, '+' and '/' from the standard alphabet, and a lone character
  // that cannot hold a byte.
  for (const char* bad : {"Zg==", "+/4A", "Z"}) EXPECT_FALSE(Base64URLDecode(bad, out)) << bad;
}

}  // namespace
}  // namespace zelvik
