// The one JSON parse policy: invalid UTF-8 is repaired, syntax errors are InvalidInput
// errors, and no exception escapes.
#include "core/json.h"

#include <gtest/gtest.h>

namespace zelvik {
namespace {

TEST(JsonParse, InvalidUTF8InsideStringsBecomesReplacementCharacter) {
  const std::string text = "{\"a\":\"x\xff\xfey\",\"b\":\"\xc3\"}";
  for (auto parse : {json::Parse, json::ParseFirst}) {
    auto parsed = parse(text);
    ASSERT_TRUE(parsed.ok()) << parsed.err.Message();
    EXPECT_EQ(json::GetString(parsed.value, "a"), "x\xEF\xBF\xBD\xEF\xBF\xBDy");
    EXPECT_EQ(json::GetString(parsed.value, "b"), "\xEF\xBF\xBD");
  }
}

TEST(JsonParse, SyntaxErrorsAreInvalidInputNotExceptions) {
  for (std::string_view bad : {"", "{", "{\"a\":}", "[1,2", "nul", "\xff"}) {
    auto parsed = json::Parse(bad);
    ASSERT_FALSE(parsed.ok()) << bad;
    EXPECT_TRUE(parsed.err.Is(ErrorKind::InvalidInput)) << bad;
    auto first = json::ParseFirst(bad);
    ASSERT_FALSE(first.ok()) << bad;
    EXPECT_TRUE(first.err.Is(ErrorKind::InvalidInput)) << bad;
  }
}

TEST(JsonParse, OnlyParseFirstAcceptsTextAfterTheValue) {
  const std::string text = "{\"a\":1}\n{\"a\":2} trailing";
  auto first = json::ParseFirst(text);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(json::GetInt(first.value, "a"), 1);
  EXPECT_FALSE(json::Parse(text).ok());
}

}  // namespace
}  // namespace zelvik
