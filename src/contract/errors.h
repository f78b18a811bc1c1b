// Typed failures a service can report that screens act on. They are found in an error
// chain with `Error::As<Detail>()`, whatever wrapped them, so no caller matches on text.
#pragma once

#include <string>

namespace zelvik::providers {

// The service refused this kind of client; the key itself is not the problem.
struct UnauthorizedClientError {
  std::string message;
  std::string Message() const { return message; }
};

// The service refused the request for its rate limit; the sign-in is still valid.
struct RateLimitedError {
  std::string message;
  std::string Message() const { return message; }
};

}  // namespace zelvik::providers
