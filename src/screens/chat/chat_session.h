// One chat with one provider and one model, as a value: the conversation, the answer
// streaming in, the queue of tool calls and remote actions, saving, and the assembly of
// each request. It holds no widget and does no I/O: its operations change it and return
// intents (send this request, read the next chunk, run this tool, ask about this call,
// save, show a notice) that the chat screen turns into commands and dialogs.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "contract/provider.h"
#include "core/error.h"
#include "screens/chat/conversation.h"
#include "store/sessions/session.h"
#include "tools/permissions.h"

namespace zelvik::screens::chat {

// The identity text every request starts with.
extern const char* const identityPrompt;

// The short display name of a model: after the last "/" of `modelName` when that is set
// and differs from `modelID`, else after the last "/" of `modelID`.
std::string shortModelName(const std::string& modelID, const std::string& modelName);

// What the session asks of the screen. `generation` ties a request's or a tool run's
// messages to it, so nothing of a stopped one can reach a later one.
namespace intent {
// Start this request; its system message is filled in by the command (SystemMessage).
struct SendRequest {
  providers::ChatRequest request;
  unsigned generation = 0;
};
// Wait for the next chunk of the answer streaming.
struct ReadNext {};
// The answer streaming grew by this text.
struct ShowText {
  std::string delta;
};
// A completed answer joined the conversation (counted while the user reads above it).
struct AnswerShown {};
struct RunTool {
  providers::ToolCall call;
  unsigned generation = 0;
};
// A call answered without running it (refused or cancelled); its result goes round the
// loop like a tool's.
struct ToolAnswered {
  std::string callID, name, result;
  unsigned generation = 0;
};
struct AskPermission {
  providers::ToolCall call;
};
struct AskAction {
  providers::ActionRequest action;
};
// Write the conversation; the screen adds what only the provider knows.
struct Save {
  store::sessions::Session record;
};
// A short status in the side panel, cleared after a while.
struct ShowNotice {
  std::string text;
  std::chrono::seconds clearAfter{0};
};
}  // namespace intent

using Intent =
    std::variant<intent::SendRequest, intent::ReadNext, intent::ShowText, intent::AnswerShown, intent::RunTool,
                 intent::ToolAnswered, intent::AskPermission, intent::AskAction, intent::Save, intent::ShowNotice>;
using Intents = std::vector<Intent>;

// The user's answer to the permission dialog for one tool call.
enum class ToolChoice { Once, ForChat, Deny, Always, Cancel };

// Who the conversation is held with, fixed for the chat's life.
struct ChatIdentity {
  std::string providerID;
  std::string providerName;
  providers::Traits traits;
};

class ChatSession {
 public:
  using Clock = std::chrono::steady_clock;

  ChatSession(ChatIdentity identity, std::string modelID, const std::string& modelName,
              std::shared_ptr<tools::PermissionManager> perms);

  // Who and what.
  const std::string& ProviderID() const { return identity_.providerID; }
  const std::string& ProviderName() const { return identity_.providerName; }
  const providers::Traits& Traits() const { return identity_.traits; }
  const std::string& ModelID() const { return modelID_; }
  const std::string& ModelName() const { return modelName_; }
  // Switches the model (or agent) the next requests go to; `name` is shown for it.
  void SetModel(std::string id, std::string name);
  const std::string& Title() const { return title_; }
  const std::string& SessID() const { return sessID_; }

  // The conversation. Changes other than the operations below (notices, cuts, context
  // files) go through it directly.
  const Conversation& Conv() const { return conv_; }
  Conversation& Conv() { return conv_; }
  void LoadSession(const store::sessions::Session& sess);
  void LoadHistory(const std::vector<providers::ChatMessage>& msgs);
  // /clear: everything goes, and the next save starts a new session.
  void Clear();
  // The next save starts a new session; the saved one stays as it is.
  void DetachFromSavedSession() { sessID_.clear(); }

  // Request assembly.
  bool ToolsEnabled() const { return toolsEnabled_; }
  void SetToolsEnabled(bool on) { toolsEnabled_ = on; }
  bool AutoApproveTools() const { return autoApproveTools_; }
  void ToggleAutoApproveTools() { autoApproveTools_ = !autoApproveTools_; }
  tools::PermissionManager& Perms() const { return *perms_; }
  const std::shared_ptr<tools::PermissionManager>& SharedPerms() const { return perms_; }
  // The system message: the identity text, then the active skills' text and the user's
  // own system prompt (trimmed) when they are not empty, a blank line between.
  static std::string SystemMessage(std::string_view skills, std::string_view ownPrompt);

  // Streaming. `text` empty sends the history again (after tool results).
  Intents Send(const std::string& text, Clock::time_point now);
  bool Streaming() const { return stream_.on; }
  unsigned Generation() const { return stream_.generation; }
  // Whether a message of the request `generation` still counts.
  bool AcceptsStream(unsigned generation) const { return stream_.on && generation == stream_.generation; }
  // One chunk of the answer (from the current request).
  Intents Chunk(const providers::ChatChunk& chunk, Clock::time_point now);
  // Stops the answer: what came stays on screen, not in the history; nothing waits any more.
  void StopStream();
  // Esc while an answer streams: stop it and save the conversation, without the cut answer.
  Intents StopAndKeep();
  const std::string& StreamBuf() const { return stream_.buffer; }
  const std::string& StatusLine() const { return stream_.statusLine; }
  Clock::time_point StreamStart() const { return stream_.start; }
  Clock::duration LastDuration() const { return stream_.lastDuration; }
  long LastCharCount() const { return stream_.lastChars; }

  // Tool calls.
  std::size_t PendingCalls() const { return tools_.pending.size(); }
  const std::optional<providers::ToolCall>& RunningCall() const { return tools_.running; }
  bool AcceptsToolResult(unsigned generation) const { return generation == tools_.generation; }
  Intents Decide(const providers::ToolCall& call, ToolChoice choice);
  Intents ToolResult(const std::string& callID, const std::string& name, const std::string& result, const Error& err,
                     Clock::time_point now);
  // Esc while a tool runs: the running call and those still waiting are answered "[tool
  // cancelled]" (so the history stays a valid one), nothing more is sent, and it is saved.
  Intents StopTools();

  // Remote actions announced mid-stream.
  Intents NextAction();
  Intents ActionValidated(const providers::ActionRequest& action, const Error& err);

  // Saving: one save at a time. A first save assigns the identifier and a later one must
  // not be overtaken by an older copy, so a save asked for meanwhile waits its turn (and
  // then writes the history as it is by then).
  Intents Save();
  Intents Saved(const std::string& id);
  Intents SaveFailed();

 private:
  Intents nextToolCall();
  Intents runTool(const providers::ToolCall& call);
  Intents answerTool(const providers::ToolCall& call, std::string result);
  void keepPartialAnswer();
  void endRequest();

  ChatIdentity identity_;
  std::string modelID_;
  std::string modelName_;
  std::string title_;
  std::string sessID_;
  Conversation conv_;
  std::shared_ptr<tools::PermissionManager> perms_;
  bool toolsEnabled_ = true;
  bool autoApproveTools_ = false;

  // The answer streaming: whether one is, the request it belongs to, the text so far,
  // the provider's progress line, and how long the last one took.
  struct Stream {
    bool on = false;
    unsigned generation = 0;
    std::string buffer;
    std::string statusLine;
    Clock::time_point start{};
    Clock::duration lastDuration{};
    long lastChars = 0;
  } stream_;

  // The calls of the last answer still to handle, the one running, and the remote actions
  // waiting for the user.
  struct ToolQueue {
    std::vector<providers::ToolCall> pending;
    std::optional<providers::ToolCall> running;
    unsigned generation = 0;
    std::vector<providers::ActionRequest> actions;
  } tools_;

  struct Saving {
    bool inFlight = false;
    bool again = false;  // asked for while one was in flight
  } save_;
};

}  // namespace zelvik::screens::chat
