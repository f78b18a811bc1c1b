// Devin's session answers from any text, read the way a turn reads them: the first
// NUL-separated piece is the session before the message was posted, each further piece one
// poll. Beyond not crashing: every message reported is one of Devin's in that poll and not
// blank, a turn that ended stays ended and answers with its last reported message,
// the answer comes out of the clean-up without CR, tabs or invalid UTF-8, and a session id
// judged safe goes into an address unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "net/url.h"
#include "providers/devin/session_text.h"
#include "providers/devin/turn.h"

namespace devin = zelvik::providers::devin;
using zelvik::Json;

namespace {

std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    auto end = text.find('\0', start);
    out.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// The texts of Devin's messages in one reading.
std::vector<std::string> devinTexts(const Json& details) {
  std::vector<std::string> out;
  const Json& messages = zelvik::json::Get(details, "messages");
  if (!messages.is_array()) return out;
  for (const auto& message : messages) {
    if (devin::looksAssistantMessage(message)) out.push_back(devin::extractTextFromAny(message));
  }
  return out;
}

void checkID(const Json& details) {
  auto id = zelvik::json::GetString(details, "session_id");
  if (devin::isSafeSessionID(id) && zelvik::net::EscapePathSegment(id) != id) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parts = pieces(input);
  devin::TurnStart start;
  if (auto first = zelvik::json::Parse(parts[0]); first.ok()) {
    checkID(first.value);
    start = devin::turnStartOf(first.value);
  }
  devin::Turn turn(start);
  std::string lastReported;
  std::size_t reported = 0;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    auto details = zelvik::json::Parse(parts[i]);
    if (!details.ok()) continue;
    checkID(details.value);
    const bool endedBefore = turn.Ended();
    auto fresh = turn.Observe(details.value);
    if (endedBefore && !turn.Ended()) std::abort();
    auto present = devinTexts(details.value);
    // Each new message is one of Devin's in this reading, not blank.
    for (const auto& text : fresh) {
      if (text.empty() || zelvik::text::TrimSpace(text) != text) std::abort();
      if (std::find(present.begin(), present.end(), text) == present.end()) std::abort();
    }
    reported += fresh.size();
    if (!fresh.empty()) lastReported = fresh.back();
  }
  auto answer = turn.Answer();
  if (!turn.Ended() && !answer.empty()) std::abort();
  if (turn.Ended() && reported > 0 && answer != lastReported) std::abort();
  auto shown = devin::sanitizeForTerminal(answer);
  if (!zelvik::text::ValidUTF8(shown) || shown.find_first_of("\r\t") != std::string::npos) std::abort();
  return 0;
}
