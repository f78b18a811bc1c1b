// The one JSON parse policy: invalid UTF-8 is repaired, syntax errors are InvalidInput
// errors, and no exception escapes.
#include "core/json.h"

#include <gtest/gtest.h>

namespace zelvik {
namespace {

// Each invalid byte, \xff and \xfe, becomes its own U+FFFD (EF BF BD), and the lone lead byte \xc3
// before the closing quote becomes one as well.
TEST(JsonParse, InvalidUTF8InsideStringsBecomesReplacementCharacter) {
  const std::string text = "{\"a\":\"x\xff\xfey\",\"b\":\"\xc3\"}";
  // Parse and ParseFirst both run over the same text, so they are held to the same policy.
  for (auto parse : {json::Parse, json::ParseFirst}) {
    auto parsed = parse(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().Message();
    EXPECT_EQ(json::GetString(parsed.value(), "a"), "x\xEF\xBF\xBD\xEF\xBF\xBDy");
    EXPECT_EQ(json::GetString(parsed.value(), "b"), "\xEF\xBF\xBD");
  }
}

TEST(JsonParse, SyntaxErrorsAreInvalidInputNotExceptions) {
  // A bare "\xff" is not a value at all, so it is refused rather than repaired into one.
  for (std::string_view bad : {"", "{", "{\"a\":}", "[1,2", "nul", "\xff"}) {
    auto parsed = json::Parse(bad);
    ASSERT_FALSE(parsed.ok()) << bad;
    EXPECT_TRUE(parsed.error().Is(ErrorKind::InvalidInput)) << bad;
    auto first = json::ParseFirst(bad);
    ASSERT_FALSE(first.ok()) << bad;
    EXPECT_TRUE(first.error().Is(ErrorKind::InvalidInput)) << bad;
  }
}

// ParseFirst stops after the first object and ignores the second object and "trailing", while
// Parse refuses anything after the value.
TEST(JsonParse, OnlyParseFirstAcceptsTextAfterTheValue) {
  const std::string text = "{\"a\":1}\n{\"a\":2} trailing";
  auto first = json::ParseFirst(text);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(json::GetInt(first.value(), "a"), 1);
  EXPECT_FALSE(json::Parse(text).ok());
}

TEST(JsonParse, NestingBeyondTheBoundIsRefusedNotOverflowed) {
  // For example, nested(3, '[', ']') gives "[[[1]]]".
  auto nested = [](int depth, char open, char close, std::string_view middle = "1") {
    return std::string(static_cast<std::size_t>(depth), open) + std::string(middle) +
           std::string(static_cast<std::size_t>(depth), close);
  };
  // Brackets inside strings (escaped quotes too) do not count.
  const std::string inString = "{\"a\":\"" + std::string(2000, '[') + "\\\"" + std::string(2000, '{') + "\"}";
  struct Case {
    std::string text;
    bool ok;
  };
  // Exactly kMaxDepth levels pass and one more fails. 100000 levels must be refused as an error,
  // and brackets inside a string do not count. The last case puts 600 nested arrays inside an
  // object and expects it to be refused.
  for (const Case& c : {Case{nested(json::kMaxDepth, '[', ']'), true},
                        Case{nested(json::kMaxDepth + 1, '[', ']'), false}, Case{nested(100000, '[', ']'), false},
                        Case{inString, true}, Case{"{\"a\":" + nested(600, '[', ']') + "}", false}}) {
    for (auto parse : {json::Parse, json::ParseFirst}) {
      auto parsed = parse(c.text);
      EXPECT_EQ(parsed.ok(), c.ok) << c.text.substr(0, 40);
      if (!c.ok) {
        EXPECT_TRUE(parsed.error().Is(ErrorKind::InvalidInput));
      }
    }
  }
  // Only the first value counts for ParseFirst, whatever follows it.
  EXPECT_TRUE(json::ParseFirst("{\"a\":1} " + nested(1000, '[', ']')).ok());
}

TEST(JsonGet, IntegersFromFloatsOutOfRangeUseTheFallback) {
  auto parsed = json::Parse(R"({"big":1e300,"small":-1e300,"fine":42.9})");
  ASSERT_TRUE(parsed.ok());
  // 1e300 and -1e300 lie outside the integer range, so the fallback 7 is returned; 42.9 is in
  // range and truncates to 42.
  EXPECT_EQ(json::GetInt(parsed.value(), "big", 7), 7);
  EXPECT_EQ(json::GetInt(parsed.value(), "small", 7), 7);
  EXPECT_EQ(json::GetInt(parsed.value(), "fine", 7), 42);
}

}  // namespace
}  // namespace zelvik
