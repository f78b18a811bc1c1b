/*
 * Turns raw text into what the chat screen draws: displayText sanitizes and widens tabs, and
 * chatErrorText picks the wording for a failed request. The error checks run in a fixed order:
 * refused client type, typed rate limit, HTTP 429, transient outage, 401, then the bare message.
 */
#include "screens/chat/display.h"

#include <cctype>

#include "contract/errors.h"
#include "core/text.h"
#include "net/status_error.h"
#include "ui/style/sanitize.h"

namespace zelvik::screens::chat {

std::string displayText(std::string_view text) {
  auto clean = ui::SanitizeForDisplay(text);
  // Tabs are widened only after sanitizing, and text without tabs is returned as sanitized with no
  // copy loop; each tab adds three bytes, so the 16 reserved bytes cover a few tabs.
  if (clean.find('\t') == std::string::npos) return clean;
  std::string out;
  out.reserve(clean.size() + 16);
  for (char c : clean) {
    if (c == '\t') {
      out += "    ";
    } else {
      out += c;
    }
  }
  return out;
}

std::string chatErrorText(const providers::Traits& traits, const Error& err) {
  // Escapes are stripped from the message before any hint is appended to it.
  auto msg = text::StripEscapes(err.Message());
  // A device-code sign-in is an OAuth session: its limits and refusals are worded for it.
  const bool deviceCode = traits.signIn == providers::SignIn::DeviceCode;
  const auto* status = err.As<net::HTTPStatusError>();
  // The service's own words are the only place a refused client type is told apart.
  const auto serviceText = status ? text::ToLower(status->Msg) : std::string();
  if (err.As<providers::UnauthorizedClientError>() != nullptr || text::Contains(serviceText, "unauthorized_client") ||
      text::Contains(serviceText, "unauthorized client")) {
    return "Server rejected this client type (unauthorized_client). This is not an API key issue.";
  }
  // Checked before the 429 status, so a typed rate-limit error keeps its own message instead of
  // the generic 429 text.
  if (err.As<providers::RateLimitedError>() != nullptr) return msg;
  // Zero without an HTTP status, matching neither 429 nor 401.
  const int code = status ? status->Status : 0;
  if (code == 429) {
    if (deviceCode) {
      return "Dust rate-limited the request (429). OAuth session is active; this is not a programmatic credits issue. "
             "Wait a moment and retry.";
    }
    return "API rate limit or credits exhausted (429).";
  }
  // Reached only after the 429 branch, so a 429 gets its own text even if it also counts as
  // transient.
  if (net::IsTransientHTTP(err)) return msg + " [!] Temporary provider outage. Auto-retry was attempted once.";
  if (code == 401) {
    return msg + (deviceCode ? " [!] Dust: sign in again (open Dust provider in picker)"
                             : " [!] Check the API key: Настройки → API Keys → [Update]");
  }
  return msg;
}

}  // namespace zelvik::screens::chat
