// The program's one HTTP client. Every request is bound to a Context: cancelling it stops
// a transfer within a few milliseconds even while the server sends nothing. A Client is a
// small value holding its options; it keeps no connection state, so one Client may be
// used from any number of threads at once.
//
// Only http and https are spoken (redirects included), TLS peers and host names are
// always verified, and transport failures come back classified by ErrorKind
// (ConnectionRefused, HostNotFound, Timeout, UnexpectedEOF, ...) rather than by text.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "net/headers.h"

namespace zelvik::net {

struct ClientOptions {
  // Overall limit of one request: connect, send and read the whole answer. Zero means no
  // limit of the client's own; only the request's context bounds it (streams).
  std::chrono::milliseconds timeout{0};
  bool followRedirects = true;
  long maxRedirects = 10;
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<std::string> body;  // sent as is; set a Content-Type header to match
};

struct ResponseHead {
  int status = 0;
  Headers headers;  // of the final answer, after redirects
};

struct Response {
  int status = 0;
  Headers headers;
  std::string body;
  bool truncated = false;  // the body was longer than the cap and was cut there
};

// Receives an answer while it arrives. Either function may return false to stop the
// transfer early; that is not a failure of the transport.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // Once, when the status and headers are known, before any body bytes.
  virtual bool OnHead(const ResponseHead& head) = 0;
  // The next bytes of the body, as they arrive.
  virtual bool OnBody(std::string_view bytes) = 0;
};

// Checks what curl would otherwise send blindly: an absolute http(s) URL and clean headers.
Error ValidateRequest(const Request& request);

class Client {
 public:
  Client() = default;
  explicit Client(ClientOptions options) : options_(options) {}

  const ClientOptions& Options() const { return options_; }

  // Sends `request` and reads the whole answer; with `maxBodyBytes` above zero the body
  // is read up to that many bytes and the rest is not waited for.
  Result<Response> Do(const Context& ctx, const Request& request, std::size_t maxBodyBytes = 0) const;

  // Sends `request` and hands the answer to `sink` as it arrives. The sink runs on the
  // calling thread. Returns the transport's failure, the context's error when it ended
  // the transfer, or no error (also when the sink stopped early).
  Error Stream(const Context& ctx, const Request& request, BodySink& sink) const;

 private:
  ClientOptions options_;
};

// Opens a TCP connection to `hostPort` ("host:port") within `limit` and closes it again:
// a check that something listens there. Errors are classified like Client's
// (ConnectionRefused, HostNotFound, Timeout).
Error DialTCP(const Context& ctx, std::string_view hostPort, std::chrono::milliseconds limit);

// Percent-encodes `pairs` as an application/x-www-form-urlencoded body.
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& pairs);

inline constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded";

}  // namespace zelvik::net
