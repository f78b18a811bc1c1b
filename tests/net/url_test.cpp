#include "net/url.h"

#include <gtest/gtest.h>

namespace zelvik::net {
namespace {

TEST(EscapePathSegment, ValuesCannotLeaveTheirSegment) {
  EXPECT_EQ(EscapePathSegment("abc_DEF-12.md"), "abc_DEF-12.md");
  EXPECT_EQ(EscapePathSegment("../../me?x=1#y"), "..%2F..%2Fme%3Fx%3D1%23y");
  EXPECT_EQ(EscapePathSegment(".."), "%2E%2E");
  EXPECT_EQ(EscapePathSegment("."), "%2E");
  EXPECT_EQ(EscapePathSegment("a b/ж"), "a%20b%2F%D0%B6");
}

TEST(IsLoopbackHTTP, OnlyThisMachineOverPlainHTTP) {
  const std::pair<const char*, bool> cases[] = {
      {"http://localhost", true},           {"http://127.0.0.1:8080/v1", true},
      {"http://127.9.9.9", true},           {"http://[::1]:20128", true},
      {"https://localhost", false},         {"http://localhost.evil.com", false},
      {"http://localhost@evil.com", false}, {"http://128.0.0.1", false},
      {"http://127.0.0.1:80x", false},      {"http://[::2]", false},
      {"http://127.0.0.256", false},
  };
  for (const auto& [url, loopback] : cases) EXPECT_EQ(IsLoopbackHTTP(url), loopback) << url;
}

}  // namespace
}  // namespace zelvik::net
