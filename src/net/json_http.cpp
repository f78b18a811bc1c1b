/*
 * Sends JSON requests and reads JSON or event-stream answers on top of Client. PostJSON and
 * GetJSON read the whole answer with Do and decode it. StreamChatRequest uses Stream with an
 * EventStreamSink, which collects error answers up to a cap, gathers a JSON answer whole, or
 * splits the body into lines and passes each data payload on as it arrives. Afterwards the outcome
 * is chosen in order: the sink's own error, the transport's error, an HTTP error status, then what
 * FinishBody decides.
 */
#include "net/json_http.h"

#include "core/text.h"
#include "net/bounds.h"
#include "net/line_reader.h"
#include "net/status_error.h"
#include "net/stream_answer.h"

namespace zelvik::net {

namespace {

// An error answer is only ever shown in part; a service that answers an error with an
// endless body must not make us hold all of it.
constexpr std::size_t kMaxErrorBody = 1 << 20;

// Fixed headers are set first and the caller's extra headers after, so an extra header of the same
// name in any case replaces the fixed one.
Request JSONRequest(std::string method, const std::string& url, std::initializer_list<Headers::Entry> fixed,
                    const ExtraHeaders& extra) {
  Request request;
  request.method = std::move(method);
  request.url = url;
  for (const auto& [name, value] : fixed) request.headers.Set(name, value);
  request.headers.SetAll(extra);
  return request;
}

Error ResponseToError(const Response& response) { return FriendlyHTTPError(response.status, response.body); }

std::string ContentTypeOf(const Headers& headers) { return std::string(text::TrimSpace(headers.Get("Content-Type"))); }

// "application/json", "application/problem+json; charset=utf-8", ...
bool IsJSONContentType(std::string_view contentType) {
  std::string type = text::ToLower(text::TrimSpace(contentType.substr(0, contentType.find(';'))));
  return type == "application/json" || type.ends_with("+json");
}

// Whether a line can belong to an event stream at all: a field or a comment.
bool IsEventStreamLine(std::string_view line) {
  for (std::string_view field : {"data:", "event:", "id:", "retry:", ":"}) {
    if (line.starts_with(field)) return true;
  }
  return line == "data" || line == "event" || line == "id";
}

// "(HTTP 200, content type "text/html")": the two facts that tell what answered.
std::string DescribeAnswer(int status, const Headers& headers) {
  const std::string type = ContentTypeOf(headers);
  return "(HTTP " + std::to_string(status) + ", " +
         (type.empty() ? std::string("no content type") : "content type " + text::Quote(type.substr(0, 100))) + ")";
}

Error NotAnEventStreamError(int status, const Headers& headers) {
  return Error::New("answer is not an event stream " + DescribeAnswer(status, headers), ErrorKind::InvalidInput);
}

// Reads one event-stream answer: error answers are collected whole (up to a cap), good
// answers are cut into lines and their payloads handed on as they arrive.
class EventStreamSink : public BodySink {
 public:
  EventStreamSink(const Context& ctx, const PayloadHandler& onPayload) : ctx_(ctx), onPayload_(onPayload) {}

  bool OnHead(const ResponseHead& head) override {
    status_ = head.status;
    headers_ = head.headers;
    // A good answer labelled as JSON is gathered whole rather than read as lines, for a service
    // that answers without streaming.
    wholeJSON_ = status_ < 400 && IsJSONContentType(ContentTypeOf(headers_));
    return true;
  }

  bool OnBody(std::string_view bytes) override {
    if (status_ >= 400) {
      // Only the room left under the cap is appended, and the transfer stops once it is full: with
      // 1048000 bytes held and 1000 arriving, 576 are kept and false is returned.
      errorBody_.append(bytes.substr(0, kMaxErrorBody - std::min(errorBody_.size(), kMaxErrorBody)));
      return errorBody_.size() < kMaxErrorBody;
    }
    if (wholeJSON_) {
      // Going past the limit records an error and stops the transfer; the shift states the limit
      // in MiB.
      if (wholeBody_.size() + bytes.size() > kMaxWholeBodyBytes) {
        result_ = Error::New("read body: answer larger than " + std::to_string(kMaxWholeBodyBytes >> 20) + " MiB",
                             ErrorKind::InvalidInput);
        return false;
      }
      wholeBody_.append(bytes);
      return true;
    }
    // A line too long for the reader becomes this sink's error; a stop from HandleLine has already
    // set result_ or finished_.
    switch (lines_.Feed(bytes, [this](std::string_view line) { return HandleLine(line); })) {
      case LineReader::Status::Continue:
        return true;
      case LineReader::Status::Stopped:
        return false;
      case LineReader::Status::TooLong:
        result_ = LineReader::TooLongError();
        return false;
    }
    return false;
  }

  // Called once the transfer ended without a transport error.
  void FinishBody(const WholeAnswerHandler& onWholeAnswer) {
    // Nothing is left to judge for an error status, after [DONE], or once an error has been
    // recorded.
    if (status_ >= 400 || finished_ || result_) return;
    if (wholeJSON_) {
      auto decoded = json::ParseFirst(wholeBody_);
      if (!decoded.ok()) {
        result_ = NotJSONError(status_, headers_);
      } else if (!onWholeAnswer) {
        result_ = NotAnEventStreamError(status_, headers_);
      } else {
        result_ = onWholeAnswer(decoded.value());
      }
      return;
    }
    lines_.Finish([this](std::string_view line) { return HandleLine(line); });
    // Text that has nothing of an event stream in it (an HTML page from a proxy or a
    // login portal) is a failure, not an empty answer.
    if (!result_ && !finished_ && sawText_ && !sawEventLine_) result_ = NotAnEventStreamError(status_, headers_);
  }

  int status() const { return status_; }
  bool headSeen() const { return status_ != 0; }
  const std::string& errorBody() const { return errorBody_; }
  const Error& result() const { return result_; }
  bool finished() const { return finished_; }

 private:
  bool HandleLine(std::string_view line) {
    // Checking the context at every line stops payloads from being handed on after cancellation,
    // even while bytes keep arriving.
    if (ctx_.Done()) {
      result_ = ctx_.Err();
      return false;
    }
    // Only non-blank lines count; once any of them looks like a field or a comment, the answer is
    // taken as an event stream.
    if (!sawEventLine_ && !text::TrimSpace(line).empty()) {
      sawText_ = true;
      sawEventLine_ = IsEventStreamLine(line);
    }
    if (!line.starts_with("data:")) return true;
    std::string_view payload = text::TrimSpace(line.substr(5));
    // [DONE] marks the end; returning false stops the transfer, and finished_ keeps FinishBody
    // from judging the rest.
    if (payload == "[DONE]") {
      finished_ = true;
      return false;
    }
    if (payload.empty()) return true;
    if (auto err = onPayload_(payload)) {
      result_ = std::move(err);
      return false;
    }
    return true;
  }

  // Both are held by reference, so the sink must not outlive the caller's context and handler;
  // StreamChatRequest keeps it local.
  const Context& ctx_;
  const PayloadHandler& onPayload_;
  LineReader lines_;
  int status_ = 0;
  Headers headers_;
  bool wholeJSON_ = false;
  std::string wholeBody_;
  bool sawText_ = false;
  bool sawEventLine_ = false;
  std::string errorBody_;
  Error result_;
  bool finished_ = false;
};

}  // namespace

// Unlike a default Client, whose zero timeout leaves only the context as a bound, this one has
// DefaultTimeout as its overall limit.
Client NewClient() { return Client(ClientOptions{.timeout = DefaultTimeout}); }

Error PostJSON(const Context& ctx, const Client& client, const std::string& url, const ExtraHeaders& headers,
               const Json& body, Json* destination) {
  Request request = JSONRequest(
      "POST", url,
      {{"Content-Type", "application/json"}, {"Accept", "application/json"}, {"User-Agent", std::string(kUserAgent)}},
      headers);
  request.body = json::Dump(body);
  if (auto err = ValidateRequest(request)) return Wrap(err, "new request");
  auto response = client.Do(ctx, request);
  if (!response.ok()) return Wrap(response.error(), "http do");
  if (response.value().status >= 400) return ResponseToError(response.value());
  // A null destination sends the request and checks the status but leaves the body undecoded.
  if (destination != nullptr) {
    auto decoded = json::ParseFirst(response.value().body);
    if (!decoded.ok()) return Wrap(NotJSONError(response.value().status, response.value().headers), "decode response");
    *destination = std::move(decoded.value);
  }
  return {};
}

Error GetJSON(const Context& ctx, const Client& client, const std::string& url, const ExtraHeaders& headers,
              Json& destination) {
  Request request =
      JSONRequest("GET", url, {{"Accept", "application/json"}, {"User-Agent", std::string(kUserAgent)}}, headers);
  if (auto err = ValidateRequest(request)) return Wrap(err, "new request");
  auto response = client.Do(ctx, request);
  if (!response.ok()) return Wrap(response.error(), "http do");
  if (response.value().status >= 400) return ResponseToError(response.value());
  auto decoded = json::ParseFirst(response.value().body);
  if (!decoded.ok()) return NotJSONError(response.value().status, response.value().headers);
  destination = std::move(decoded.value);
  return {};
}

Error NotJSONError(int status, const Headers& headers) {
  return Error::New("answer is not JSON " + DescribeAnswer(status, headers), ErrorKind::InvalidInput);
}

Error StreamChatRequest(const Context& ctx, const std::string& url, const ExtraHeaders& headers, const Json& body,
                        const PayloadHandler& onPayload) {
  // An empty WholeAnswerHandler makes a JSON answer fail as not an event stream.
  return StreamChatRequest(ctx, url, headers, body, onPayload, WholeAnswerHandler());
}

Error StreamChatRequest(const Context& ctx, const std::string& url, const ExtraHeaders& headers, const Json& body,
                        const PayloadHandler& onPayload, const WholeAnswerHandler& onWholeAnswer) {
  Request request = JSONRequest("POST", url,
                                {{"Content-Type", "application/json"},
                                 {"Accept", "text/event-stream"},
                                 {"Cache-Control", "no-cache"},
                                 {"User-Agent", std::string(kUserAgent)}},
                                headers);
  request.body = json::Dump(body);
  if (auto err = ValidateRequest(request)) return Wrap(err, "new request");

  EventStreamSink sink(ctx, onPayload);
  // A default Client has no timeout of its own, so only ctx bounds a stream that may run long.
  Error transport = Client().Stream(ctx, request, sink);
  // A stop by the sink is not a transport error, so the sink's recorded reason is returned ahead
  // of whatever the transport reports.
  if (sink.result()) return sink.result();
  if (transport) {
    // Before the answer's head the request itself failed; after it, reading the body did.
    if (!sink.headSeen()) return Wrap(transport, "http do");
    return transport;
  }
  // Error answers were only collected, so they become an error built from their status and the
  // collected part of the body.
  if (sink.status() >= 400) return FriendlyHTTPError(sink.status(), sink.errorBody());
  // FinishBody runs only after a clean transfer with a good status, since it judges a complete
  // body.
  sink.FinishBody(onWholeAnswer);
  return sink.result();
}

}  // namespace zelvik::net
