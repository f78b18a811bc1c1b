/*
 * Reads text and state out of decoded Devin session JSON and cleans answer text for display.
 * extractTextFromAny and joinNonBlank call each other to flatten any JSON value into trimmed
 * lines. looksAssistantMessage and sessionPhase classify by fixed word lists, matched after
 * trimming and lowercasing. The last two functions work on raw strings.
 */
#include "providers/devin/session_text.h"

#include <array>

#include "core/text.h"

namespace zelvik::providers::devin {

namespace {

std::string trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }

// Blank pieces are skipped, so no empty lines appear. For example, ["a", "", 3] gives "a\n3". For
// an object, its member values are the items.
std::string joinNonBlank(const Json& values) {
  std::string out;
  for (const auto& item : values) {
    auto piece = extractTextFromAny(item);
    if (piece.empty()) continue;
    if (!out.empty()) out += '\n';
    out += piece;
  }
  return trimmed(out);
}

}  // namespace

std::string extractTextFromAny(const Json& value) {
  if (value.is_null()) return {};
  // Numbers and booleans keep their JSON spelling; for example, true gives "true" and 2.5 gives
  // "2.5".
  if (value.is_string()) return trimmed(value.get<std::string>());
  if (value.is_number() || value.is_boolean()) return json::Dump(value);
  if (value.is_object()) {
    // Keys are tried in this order and the first non-blank one wins, even when a later one holds
    // more text. Only when all eight are blank are all member values joined.
    static constexpr std::array<std::string_view, 8> known = {"message", "content", "text",    "answer",
                                                              "result",  "output",  "summary", "final"};
    for (auto key : known) {
      auto piece = extractTextFromAny(json::Get(value, key));
      if (!piece.empty()) return piece;
    }
    return joinNonBlank(value);
  }
  if (value.is_array()) return joinNonBlank(value);
  return {};
}

bool looksAssistantMessage(const Json& message) {
  if (!message.is_object()) return false;
  // A value that names no Devin side does not stop the search, so {"role":"user","type":"devin"}
  // still counts.
  for (std::string_view key : {"role", "source", "author", "sender", "type"}) {
    const Json& member = json::Get(message, key);
    if (!member.is_string()) continue;
    auto value = text::ToLower(text::TrimSpace(member.get<std::string>()));
    for (std::string_view name : {"ai", "agent", "devin", "model", "assistant", "devin_message"}) {
      if (value == name) return true;
    }
  }
  return false;
}

SessionPhase sessionPhase(std::string_view statusEnum, std::string_view status) {
  // A known status_enum decides on its own. An unknown or blank one falls through to status.
  auto stateEnum = text::ToLower(text::TrimSpace(statusEnum));
  // A resume in progress is on its way back to work; the plain status lags behind.
  for (std::string_view s : {"working", "resumed", "resume_requested", "resume_requested_frontend"}) {
    if (stateEnum == s) return SessionPhase::Working;
  }
  for (std::string_view s :
       {"blocked", "finished", "expired", "suspended", "suspend_requested", "suspend_requested_frontend"}) {
    if (stateEnum == s) return SessionPhase::Ended;
  }
  auto state = text::ToLower(text::TrimSpace(status));
  // When status_enum gives no answer, a blank status gives Unknown and any non-blank status
  // outside the list counts as Working; for example, "running" is Working.
  if (state.empty()) return SessionPhase::Unknown;
  for (std::string_view s :
       {"exit", "error", "failed", "blocked", "expired", "canceled", "cancelled", "finished", "suspended"}) {
    if (state == s) return SessionPhase::Ended;
  }
  return SessionPhase::Working;
}

bool isSafeSessionID(std::string_view id) {
  // Length counts bytes, and any non-ASCII byte fails the character test.
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!safe) return false;
  }
  return true;
}

std::string sanitizeForTerminal(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  bool inInvalidRun = false;
  for (std::size_t pos = 0; pos < in.size();) {
    int codePoint = 0;
    // A length below 1 is raised to 1, so the loop always moves forward.
    int length = text::DecodeRune(in, pos, codePoint);
    if (length < 1) length = 1;
    // A negative code point marks invalid UTF-8. Back-to-back invalid sequences share one "?", so
    // two stray bytes give a single "?".
    if (codePoint < 0) {
      if (!inInvalidRun) out += '?';
      inInvalidRun = true;
      pos += static_cast<std::size_t>(length);
      continue;
    }
    inInvalidRun = false;
    if (codePoint == 0xA0) {
      out += ' ';
    } else if (codePoint == '\r') {
      out += '\n';
      // The LF that follows is skipped here and the CR by the advance below, so CR LF becomes one
      // LF.
      if (pos + 1 < in.size() && in[pos + 1] == '\n') ++pos;
    } else if (codePoint == '\t') {
      out += "    ";
    } else {
      // Any other character is copied as its original bytes, without re-encoding.
      out.append(in.substr(pos, static_cast<std::size_t>(length)));
    }
    pos += static_cast<std::size_t>(length);
  }
  return out;
}

}  // namespace zelvik::providers::devin
