#include "net/json_http.h"

#include "core/text.h"
#include "net/line_reader.h"
#include "net/status_error.h"

namespace zelvik::net {

namespace {

// An error answer is only ever shown in part; a service that answers an error with an
// endless body must not make us hold all of it.
constexpr std::size_t kMaxErrorBody = 1 << 20;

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

// Reads one event-stream answer: error answers are collected whole (up to a cap), good
// answers are cut into lines and their payloads handed on as they arrive.
class EventStreamSink : public BodySink {
 public:
  EventStreamSink(const Context& ctx, const PayloadHandler& onPayload) : ctx_(ctx), onPayload_(onPayload) {}

  bool OnHead(const ResponseHead& head) override {
    status_ = head.status;
    return true;
  }

  bool OnBody(std::string_view bytes) override {
    if (status_ >= 400) {
      errorBody_.append(bytes.substr(0, kMaxErrorBody - std::min(errorBody_.size(), kMaxErrorBody)));
      return errorBody_.size() < kMaxErrorBody;
    }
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
  void FinishBody() {
    if (status_ >= 400 || finished_ || result_) return;
    lines_.Finish([this](std::string_view line) { return HandleLine(line); });
  }

  int status() const { return status_; }
  bool headSeen() const { return status_ != 0; }
  const std::string& errorBody() const { return errorBody_; }
  const Error& result() const { return result_; }
  bool finished() const { return finished_; }

 private:
  bool HandleLine(std::string_view line) {
    if (ctx_.Done()) {
      result_ = ctx_.Err();
      return false;
    }
    if (!line.starts_with("data:")) return true;
    std::string_view payload = text::TrimSpace(line.substr(5));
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

  const Context& ctx_;
  const PayloadHandler& onPayload_;
  LineReader lines_;
  int status_ = 0;
  std::string errorBody_;
  Error result_;
  bool finished_ = false;
};

}  // namespace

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
  if (!response.ok()) return Wrap(response.err, "http do");
  if (response.value.status >= 400) return ResponseToError(response.value);
  if (destination != nullptr) {
    auto decoded = json::ParseFirst(response.value.body);
    if (!decoded.ok()) return Wrap(decoded.err, "decode response");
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
  if (!response.ok()) return Wrap(response.err, "http do");
  if (response.value.status >= 400) return ResponseToError(response.value);
  auto decoded = json::ParseFirst(response.value.body);
  if (!decoded.ok()) return decoded.err;
  destination = std::move(decoded.value);
  return {};
}

Error StreamChatRequest(const Context& ctx, const std::string& url, const ExtraHeaders& headers, const Json& body,
                        const PayloadHandler& onPayload) {
  Request request = JSONRequest("POST", url,
                                {{"Content-Type", "application/json"},
                                 {"Accept", "text/event-stream"},
                                 {"Cache-Control", "no-cache"},
                                 {"User-Agent", std::string(kUserAgent)}},
                                headers);
  request.body = json::Dump(body);
  if (auto err = ValidateRequest(request)) return Wrap(err, "new request");

  EventStreamSink sink(ctx, onPayload);
  Error transport = Client().Stream(ctx, request, sink);
  if (sink.result()) return sink.result();
  if (transport) {
    // Before the answer's head the request itself failed; after it, reading the body did.
    if (!sink.headSeen()) return Wrap(transport, "http do");
    return transport;
  }
  if (sink.status() >= 400) return FriendlyHTTPError(sink.status(), sink.errorBody());
  sink.FinishBody();
  return sink.result();
}

}  // namespace zelvik::net
