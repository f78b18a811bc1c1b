/*
 * Conversation keeps two lists side by side: history_, the messages sent to the model, and turns_,
 * what the screen shows. Each turn's msg is the index of its history message, or -1 for a
 * shown-only turn. The Add methods append to both lists, or only to turns_ for notices, errors and
 * cut answers. ClearLast, CutForRetry and CutLastUserTurn remove turns from the end, then call
 * cutHistory, which truncates the history, drops tool calls left unanswered and resets stale
 * indices. revision_ is bumped by Load, Clear and those three cuts.
 */
#include "screens/chat/conversation.h"

#include <algorithm>
#include <set>

namespace zelvik::screens::chat {

namespace {

// Called right after a push_back, so it is the index of the message just added.
int lastIndex(const std::vector<providers::ChatMessage>& history) { return static_cast<int>(history.size()) - 1; }

// A turn on screen that stands for no history message (notices, errors, cut answers).
turn shownOnly(turnKind kind, const std::string& text, const std::string& label, bool isError) {
  turn t;
  t.role = roleAssistant;
  t.content = text;
  t.label = label;
  t.isError = isError;
  t.kind = kind;
  return t;
}

}  // namespace

// The system message gets no turn, so indices skip it: history [system, user, assistant] gives
// turns with msg 1 and 2.
void Conversation::Load(const std::vector<providers::ChatMessage>& msgs, const std::string& modelName) {
  history_ = msgs;
  turns_.clear();
  ++revision_;
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    const auto& m = msgs[i];
    turn t;
    t.content = m.Content;
    t.msg = static_cast<int>(i);
    if (m.Role == "user") {
      t.role = roleUser;
    } else if (m.Role == "assistant") {
      t.role = roleAssistant;
      t.label = modelName;
    } else if (m.Role == "tool") {
      t.role = roleTool;
      t.label = "Tool";
    } else {
      continue;  // the system message is not shown
    }
    turns_.push_back(std::move(t));
  }
}

void Conversation::Clear() {
  history_.clear();
  turns_.clear();
  ++revision_;
}

void Conversation::AddUser(const std::string& text) {
  history_.push_back({"user", text, "", {}});
  turn t;
  t.role = roleUser;
  t.content = text;
  t.msg = lastIndex(history_);
  turns_.push_back(std::move(t));
}

void Conversation::AddAnswer(const std::string& text, const std::string& label) {
  history_.push_back({"assistant", text, "", {}});
  turn t;
  t.role = roleAssistant;
  t.content = text;
  t.label = label;
  t.msg = lastIndex(history_);
  turns_.push_back(std::move(t));
}

// With empty text, only the history gets the calls message, and no turn is added.
void Conversation::AddToolCalls(const std::string& text, const std::vector<providers::ToolCall>& calls,
                                const std::string& label) {
  history_.push_back({"assistant", text, "", calls});
  if (text.empty()) return;
  turn t;
  t.role = roleAssistant;
  t.content = text;
  t.label = label;
  t.msg = lastIndex(history_);
  turns_.push_back(std::move(t));
}

// The history keeps the model's version, `forModel`; the turn shows `shown`.
void Conversation::AddToolResult(const std::string& callID, const std::string& forModel, const std::string& shown,
                                 const std::string& label, bool isError) {
  history_.push_back({"tool", forModel, callID, {}});
  turn t;
  t.role = roleTool;
  t.content = shown;
  t.label = label;
  t.isError = isError;
  t.msg = lastIndex(history_);
  turns_.push_back(std::move(t));
}

void Conversation::AddNotice(const std::string& text, bool isError) {
  turns_.push_back(shownOnly(kindNotice, text, noticeLabel, isError));
}

void Conversation::AddError(const std::string& text, const std::string& label) {
  turns_.push_back(shownOnly(kindError, text, label, true));
}

void Conversation::AddInterrupted(const std::string& text, const std::string& label) {
  turns_.push_back(shownOnly(kindInterrupted, text, label + " [interrupted]", false));
}

// Forces msg to -1 whatever the caller set.
void Conversation::AddShownOnly(turn t) {
  t.msg = -1;
  turns_.push_back(std::move(t));
}

// Only shrinks the history. Turns pointing past the new end then become shown-only.
void Conversation::cutHistory(std::size_t size) {
  if (size < history_.size()) history_.resize(size);
  dropUnansweredCalls();
  for (auto& t : turns_) {
    if (t.msg >= static_cast<int>(history_.size())) t.msg = -1;
  }
}

// Only the last assistant message with calls is checked, and the loop stops there. For [user,
// assistant(a,b), tool(a)], b is unanswered, so the history becomes [user].
void Conversation::dropUnansweredCalls() {
  // A service refuses a history whose last tool calls lack their results.
  for (std::size_t i = history_.size(); i-- > 0;) {
    const auto& msg = history_[i];
    if (msg.Role != "assistant" || msg.ToolCalls.empty()) continue;
    std::set<std::string> answered;
    for (std::size_t j = i + 1; j < history_.size(); ++j) {
      if (history_[j].Role == "tool") answered.insert(history_[j].ToolCallID);
    }
    bool complete = std::all_of(msg.ToolCalls.begin(), msg.ToolCalls.end(),
                                [&](const providers::ToolCall& c) { return answered.count(c.ID) > 0; });
    if (!complete) history_.erase(history_.begin() + static_cast<std::ptrdiff_t>(i), history_.end());
    break;
  }
}

// Pops turns from the end until `n` user or assistant message turns are counted; notices, tools
// and errors go too but are not counted. The history is cut at the smallest msg among the popped
// turns. For a last user at 3 and an answer at 4 with n=1, only the answer goes and the history
// keeps 4 messages. The return value can be less than n when turns run out.
int Conversation::ClearLast(int n) {
  int counted = 0;
  std::optional<std::size_t> cut;
  while (counted < n && !turns_.empty()) {
    const turn& t = turns_.back();
    if (t.kind == kindMessage && (t.role == roleUser || t.role == roleAssistant)) ++counted;
    if (t.msg >= 0) cut = std::min(cut.value_or(history_.size()), static_cast<std::size_t>(t.msg));
    turns_.pop_back();
  }
  ++revision_;
  if (cut) cutHistory(*cut);
  return counted;
}

std::optional<std::string> Conversation::CutForRetry() {
  auto it = std::find_if(history_.rbegin(), history_.rend(),
                         [](const providers::ChatMessage& m) { return m.Role == "user"; });
  if (it == history_.rend()) return std::nullopt;
  std::string text = it->Content;
  // The forward position of the last user message, which becomes the new history length.
  const int index = static_cast<int>(std::distance(history_.begin(), std::next(it).base()));
  auto first = std::find_if(turns_.begin(), turns_.end(), [&](const turn& t) { return t.msg >= index; });
  // If no turn points that far, for example after its index was reset to -1, the cut starts at the
  // last user turn; if there is none, no turn is erased.
  if (first == turns_.end()) {
    auto user = std::find_if(turns_.rbegin(), turns_.rend(), [](const turn& t) { return t.role == roleUser; });
    if (user != turns_.rend()) first = std::next(user).base();
  }
  turns_.erase(first, turns_.end());
  ++revision_;
  cutHistory(static_cast<std::size_t>(index));
  return text;
}

// Found among the turns; a shown-only user turn falls back to the last user message in the
// history, and without one the history stays as it is.
std::optional<std::string> Conversation::CutLastUserTurn() {
  auto user = std::find_if(turns_.rbegin(), turns_.rend(), [](const turn& t) { return t.role == roleUser; });
  if (user == turns_.rend()) return std::nullopt;
  std::string text = user->content;
  int index = user->msg;
  turns_.erase(std::next(user).base(), turns_.end());
  ++revision_;
  if (index < 0) {
    auto it = std::find_if(history_.rbegin(), history_.rend(),
                           [](const providers::ChatMessage& m) { return m.Role == "user"; });
    if (it == history_.rend()) return text;
    index = static_cast<int>(std::distance(history_.begin(), std::next(it).base()));
  }
  cutHistory(static_cast<std::size_t>(index));
  return text;
}

// For 10 messages with summarised 4 and tool messages at 4 and 5, restStart is 6. A 2-message
// replacement gives shift -4, so a turn at 7 moves to 3 and turns below 6 become shown-only.
void Conversation::ReplaceHistoryPrefix(std::size_t summarised, std::vector<providers::ChatMessage> replacement) {
  summarised = std::min(summarised, history_.size());
  std::size_t restStart = summarised;
  // Tool results whose call is inside the summary cannot stand alone.
  while (restStart < history_.size() && history_[restStart].Role == "tool") ++restStart;
  const int shift = static_cast<int>(replacement.size()) - static_cast<int>(restStart);
  replacement.insert(replacement.end(), history_.begin() + static_cast<std::ptrdiff_t>(restStart), history_.end());
  history_ = std::move(replacement);
  for (auto& t : turns_) {
    if (t.msg < 0) continue;
    t.msg = t.msg < static_cast<int>(restStart) ? -1 : t.msg + shift;
  }
}

// `n` counts from 1 over turns for which IsAnswer holds and which are not errors; 0, a negative or
// a too-large n gives the last answer.
std::optional<std::string> Conversation::Answer(int n) const {
  std::vector<const turn*> answers;
  for (const auto& t : turns_) {
    if (t.IsAnswer() && !t.isError) answers.push_back(&t);
  }
  if (answers.empty()) return std::nullopt;
  if (n >= 1 && n <= static_cast<int>(answers.size())) return answers[static_cast<std::size_t>(n - 1)]->content;
  return answers.back()->content;
}

}  // namespace zelvik::screens::chat
