/*
 * Builds HTTPStatusError values from error answers and turns them into display text.
 * FriendlyHTTPError takes the service's message from a JSON body through extractJSONMessage, or
 * else uses the trimmed body cut to kMaxBodyInMessage bytes. Message then prefixes that message
 * with wording chosen by status. IsTransientHTTP looks the status up again through any wrapping.
 */
#include "net/status_error.h"

#include "core/json.h"
#include "core/text.h"

namespace zelvik::net {

namespace {
constexpr std::size_t kMaxBodyInMessage = 240;
}

std::string HTTPStatusError::Message() const {
  switch (Status) {
    case 401: {
      // The message is compared trimmed and lower-cased, so "Unauthorized Client" also takes the
      // first branch. An empty or blank Msg gets the API-key hint instead.
      std::string folded = text::ToLower(text::TrimSpace(Msg));
      if (folded.find("unauthorized_client") != std::string::npos ||
          folded.find("unauthorized client") != std::string::npos) {
        return "401 Unauthorized: unauthorized_client (server rejected this client type). This is not an API key "
               "issue.";
      }
      if (folded.empty()) return "401 Unauthorized: invalid or expired API key. Check it in Настройки → API Keys";
      return "401 Unauthorized: " + Msg;
    }
    case 403:
      return Msg.empty() ? "403 Forbidden" : "403 Forbidden: " + Msg;
    // For 429 and 504 any Msg is dropped and the fixed text is all the user sees.
    case 429:
      return "429 Rate Limited: too many requests, wait and try again";
    case 500:
      return Msg.empty() ? "500 Internal Server Error: try again or check provider status" : "500 Server Error: " + Msg;
    case 502:
    case 503:
      return std::to_string(Status) + (Msg.empty()
                                           ? " Service Unavailable: provider is temporarily down, retry in a moment"
                                           : " Service Unavailable: " + Msg);
    case 504:
      return "504 Gateway Timeout: provider did not respond in time";
    // Other statuses keep the service text, e.g. 418 with Msg "teapot" gives "HTTP 418: teapot".
    default:
      return "HTTP " + std::to_string(Status) + (Msg.empty() ? "" : ": " + Msg);
  }
}

std::string extractJSONMessage(std::string_view body) {
  auto parsed = json::Parse(body);
  if (!parsed.ok() || !parsed.value().is_object()) return {};
  const Json& object = parsed.value();
  // A non-string error.message falls through to the top-level keys. For example,
  // {"error":{"message":"bad key"}} gives "bad key" and {"detail":"x"} gives "x".
  const Json& error = json::Get(object, "error");
  if (error.is_object()) {
    const Json& message = json::Get(error, "message");
    if (message.is_string()) return message.get<std::string>();
  }
  for (const char* key : {"message", "detail", "msg"}) {
    std::string value = json::GetString(object, key);
    if (!value.empty()) return value;
  }
  return {};
}

Error FriendlyHTTPError(int status, std::string_view body) {
  HTTPStatusError detail{status, extractJSONMessage(body)};
  // When the body yields no JSON message, the raw text stands in so an HTML error page still shows
  // something. A 1000-byte page becomes at most 240 bytes followed by "...".
  if (detail.Msg.empty()) {
    std::string_view trimmed = text::TrimSpace(body);
    if (trimmed.size() > kMaxBodyInMessage) {
      // Cut on a character boundary so the message stays valid UTF-8 on screen.
      detail.Msg = text::ToValidUTF8(text::CutBytesOnBoundary(trimmed, kMaxBodyInMessage)) + "...";
    } else {
      detail.Msg = text::ToValidUTF8(trimmed);
    }
  }
  return Error::Make(std::move(detail));
}

bool IsTransientHTTP(const Error& err) {
  // As finds the HTTPStatusError through wrapping. Any other error, and any 4xx or 500, is not
  // transient.
  const auto* status = err.As<HTTPStatusError>();
  return status != nullptr && (status->Status == 502 || status->Status == 503 || status->Status == 504);
}

}  // namespace zelvik::net
