/*
 * Follows one Devin turn across repeated readings of session details. turnStartOf records the
 * pre-post message count, structured-output text and status, and the Turn built from it receives
 * each later reading through Observe. Observe returns only new Devin messages, marks the turn
 * started once something has changed, and records the answer sources at the first ended reading
 * after that.
 */
#include "providers/devin/turn.h"

#include <utility>

#include "core/text.h"

namespace zelvik::providers::devin {

namespace {

std::string trimmedMember(const Json& details, std::string_view key) {
  return std::string(text::TrimSpace(json::GetString(details, key)));
}

std::size_t messageCount(const Json& details) {
  const Json& messages = json::Get(details, "messages");
  return messages.is_array() ? messages.size() : 0;
}

}  // namespace

TurnStart turnStartOf(const Json& details) {
  TurnStart start;
  start.messages = messageCount(details);
  start.structuredText = extractTextFromAny(json::Get(details, "structured_output"));
  start.statusEnum = trimmedMember(details, "status_enum");
  start.status = trimmedMember(details, "status");
  start.phase = sessionPhase(start.statusEnum, start.status);
  return start;
}

// seen_ starts at the pre-post count, so old messages are never returned. A session that was not
// ended at the post counts as started at once.
Turn::Turn(TurnStart start)
    : start_(std::move(start)), seen_(start_.messages), started_(start_.phase != SessionPhase::Ended) {}

std::vector<std::string> Turn::Observe(const Json& details) {
  std::vector<std::string> fresh;
  const Json& messages = json::Get(details, "messages");
  if (messages.is_array()) {
    for (std::size_t i = seen_; i < messages.size(); ++i) {
      if (!looksAssistantMessage(messages[i])) continue;
      auto piece = extractTextFromAny(messages[i]);
      if (piece.empty()) continue;
      lastMessage_ = piece;
      fresh.push_back(std::move(piece));
    }
    // A list that shrank is read on from its new end, never twice from the same place.
    seen_ = messages.size();
  }

  auto statusEnum = trimmedMember(details, "status_enum");
  auto status = trimmedMember(details, "status");
  auto phase = sessionPhase(statusEnum, status);
  if (!fresh.empty() || phase == SessionPhase::Working || statusEnum != start_.statusEnum || status != start_.status) {
    started_ = true;
  }
  // The structured output is read only once, at the first ended reading, and kept only when its
  // text differs from the start.
  if (started_ && phase == SessionPhase::Ended && !ended_) {
    ended_ = true;
    auto structured = extractTextFromAny(json::Get(details, "structured_output"));
    if (structured != start_.structuredText) structured_ = std::move(structured);
  }
  return fresh;
}

std::string Turn::Answer() const {
  if (!ended_) return {};
  return lastMessage_.empty() ? structured_ : lastMessage_;
}

}  // namespace zelvik::providers::devin
