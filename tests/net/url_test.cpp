/*
 * Checks three URL helpers. EscapePathSegment must keep any value inside a single path segment.
 * IsHTTPURL accepts only http or https with a well-formed host and an optional valid port.
 * IsLoopbackHTTP admits only plain-http addresses of this machine.
 */
#include "net/url.h"

#include <gtest/gtest.h>

namespace zelvik::net {
namespace {

TEST(EscapePathSegment, ValuesCannotLeaveTheirSegment) {
  EXPECT_EQ(EscapePathSegment("abc_DEF-12.md"), "abc_DEF-12.md");
  // '/', '?', '=' and '#' are percent-encoded, so the value cannot add path levels, a query or a
  // fragment.
  EXPECT_EQ(EscapePathSegment("../../me?x=1#y"), "..%2F..%2Fme%3Fx%3D1%23y");
  // A segment made only of dots is fully escaped, so it cannot mean the current or parent folder;
  // a dot inside a name such as ".md" stays.
  EXPECT_EQ(EscapePathSegment(".."), "%2E%2E");
  EXPECT_EQ(EscapePathSegment("."), "%2E");
  // A space becomes %20, and a non-ASCII character is percent-encoded byte by byte in UTF-8.
  EXPECT_EQ(EscapePathSegment("a b/ж"), "a%20b%2F%D0%B6");
}

TEST(IsHTTPURL, AnHTTPSchemeAHostAndNothingStray) {
  // Underscore hosts, bracketed IPv6 hosts and query or fragment parts are accepted. Rejected are
  // user info, spaces or tabs, a leading dot, a label ending in '-', an empty port, port 0 or
  // above 65535, and a bracket host that is unclosed or not hex.
  const std::pair<const char*, bool> cases[] = {
      {"https://api.example.com", true},
      {"http://localhost:8080/v1", true},
      {"https://[2001:db8::1]:443/x", true},
      {"https://my_host.internal/v1?q=1#f", true},
      {"https://", false},
      {"ftp://example.com", false},
      {"example.com", false},
      {"https://not a url", false},
      {"https://example.com/a b", false},
      {"https://exa\tmple.com", false},
      {"https://user@example.com", false},
      {"https://.example.com", false},
      {"https://example-.com", false},
      {"https://example.com:", false},
      {"https://example.com:0", false},
      {"https://example.com:65536", false},
      {"https://[::1", false},
      {"https://[zz]", false},
  };
  for (const auto& [url, valid] : cases) EXPECT_EQ(IsHTTPURL(url), valid) << url;
}

TEST(IsLoopbackHTTP, OnlyThisMachineOverPlainHTTP) {
  // Any 127.x.x.x address counts, but among IPv6 addresses only ::1 does. Also rejected are https,
  // look-alike hosts, user info before "localhost", a port with trailing text and an octet of 256.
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
