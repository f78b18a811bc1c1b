// Error answers of remote services turned into short texts a user can act on, and the
// test for gateway failures that are worth one more try.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace zelvik::net {

// An answer with status 400 or above. Found after any wrapping with
// err.As<HTTPStatusError>().
struct HTTPStatusError {
  int Status = 0;
  std::string Msg;  // the service's own message; may be empty
  std::string Message() const;
};

// The service's message from a JSON error body: error.message, else the first non-empty
// string among message, detail and msg; empty when there is none.
std::string extractJSONMessage(std::string_view body);

// An HTTPStatusError for `status` whose message is the JSON message of `body`, or else
// the body itself trimmed and cut to 240 bytes.
Error FriendlyHTTPError(int status, std::string_view body);

// True for an HTTPStatusError with status 502, 503 or 504 anywhere in the chain.
bool IsTransientHTTP(const Error& err);

}  // namespace zelvik::net
