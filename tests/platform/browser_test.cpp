// Which addresses may be handed to the system's URL handler.
#include "platform/browser.h"

#include <gtest/gtest.h>

namespace zelvik::platform {
namespace {

TEST(IsSafeHTTPURL, AcceptsOnlyWebAddressesWithAHost) {
  struct Case {
    const char* url;
    bool safe;
  };
  // Surrounding spaces, an upper-case scheme, user info, a port and a bracketed IPv6 host are all
  // accepted. Rejected are an empty host, other schemes, a missing "//", spaces, an embedded
  // newline and the empty string.
  const Case cases[] = {
      {"https://example.com/login?code=1", true},
      {"  HTTP://example.com  ", true},
      {"http://user@host:8080/path", true},
      {"https://[::1]:8317/", true},
      {"https:///path", false},
      {"https://", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"example.com", false},
      {"https:example.com", false},
      {"https://exa mple.com", false},
      {"https://example.com/\n--option", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeHTTPURL(c.url), c.safe) << c.url;
}

TEST(OpenBrowser, RefusesUnsafeAddressesBeforeStartingAnything) {
  auto err = OpenBrowser("file:///etc/passwd");
  // A refused address comes back as InvalidInput with this fixed message, which does not repeat
  // the URL.
  EXPECT_TRUE(err.Is(ErrorKind::InvalidInput));
  EXPECT_EQ(err.Message(), "invalid URL for browser");
}

}  // namespace
}  // namespace zelvik::platform
