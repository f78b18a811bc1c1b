/*
 * ChatSession keeps one chat's state and turns each event (a send, a streamed chunk, a permission
 * choice, a tool result, a finished save) into a list of intents for the screen to carry out. Send
 * assembles a request and bumps the stream generation. Chunk gathers deltas until Done, then
 * either records the answer and saves, or records the tool calls and queues them. nextToolCall
 * runs, refuses or asks about each queued call according to the shared permission manager, and
 * ToolResult resends the history once the queue is empty. Separate generations for streams and
 * tool runs let the screen drop messages from stopped work. Save keeps one write in flight at a
 * time.
 */
#include "screens/chat/chat_session.h"

#include "core/text.h"
#include "screens/chat/display.h"
#include "screens/chat/tool_text.h"
#include "tools/tools.h"

namespace zelvik::screens::chat {

// Every system message starts with this text; SystemMessage appends skills and the user's prompt
// after it.
const char* const identityPrompt =
    "You are running inside zelvik by korwen. The original model creator remains the official provider (for example "
    "OpenAI, Anthropic, Alibaba, Google, etc.). If asked about authorship, state both: original model creator and "
    "that the integration/interface is zelvik by korwen.";

namespace {

// With no slash the whole string is returned; "a/b/c" gives "c", and "a/" gives "".
std::string afterLastSlash(const std::string& s) {
  auto slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string titleOf(const std::string& modelName) { return "Chat / " + modelName; }

}  // namespace

// For example, ID "org/m-7b" with an empty name, or with a name equal to the ID, gives "m-7b".
std::string shortModelName(const std::string& modelID, const std::string& modelName) {
  if (!modelName.empty() && modelName != modelID) return afterLastSlash(modelName);
  return afterLastSlash(modelID);
}

ChatSession::ChatSession(ChatIdentity identity, std::string modelID, const std::string& modelName,
                         std::shared_ptr<tools::PermissionManager> perms)
    : identity_(std::move(identity)), modelID_(std::move(modelID)), perms_(std::move(perms)) {
  // Reads the member modelID_, because the constructor parameter was already moved from in the
  // initializer list.
  modelName_ = shortModelName(modelID_, modelName);
  title_ = titleOf(modelName_);
}

// Stores `name` as given, without shortModelName, and leaves the title as it is.
void ChatSession::SetModel(std::string id, std::string name) {
  modelID_ = std::move(id);
  modelName_ = std::move(name);
}

void ChatSession::LoadSession(const store::sessions::Session& sess) {
  sessID_ = sess.ID;
  LoadHistory(sess.Messages);
}

// Every assistant turn loaded here is labelled with the current short model name.
void ChatSession::LoadHistory(const std::vector<providers::ChatMessage>& msgs) { conv_.Load(msgs, modelName_); }

void ChatSession::Clear() {
  conv_.Clear();
  stream_.buffer.clear();
  sessID_.clear();
  // Clearing sessID_ makes the next Save send an empty ID, so the store starts a new session.
  title_ = titleOf(modelName_);
}

// Skills are appended untrimmed and the own prompt trimmed; skills "" and own "  be brief " give
// the identity text + "\n\nbe brief".
std::string ChatSession::SystemMessage(std::string_view skills, std::string_view ownPrompt) {
  std::string system = identityPrompt;
  if (!skills.empty()) system += "\n\n" + std::string(skills);
  if (auto own = text::TrimSpace(ownPrompt); !own.empty()) system += "\n\n" + std::string(own);
  return system;
}

// ---- Streaming ----

Intents ChatSession::Send(const std::string& text, Clock::time_point now) {
  // An empty `text` adds no user message; it is how ToolResult resends the history with the
  // results.
  if (!text.empty()) {
    conv_.AddUser(text);
    // The title comes only from the first message of an empty chat; 60 code points become the
    // first 52 plus "...".
    if (conv_.History().size() == 1) {
      title_ = text::CodePointCount(text) > 52 ? text::CutCodePoints(text, 52) + "..." : text;
    }
  }
  stream_.buffer.clear();
  stream_.start = now;
  stream_.on = true;
  stream_.statusLine.clear();
  // The bump makes AcceptsStream refuse chunks still arriving from any earlier request.
  ++stream_.generation;

  providers::ChatRequest request;
  request.Model = modelID_;
  request.Stream = true;
  const auto& history = conv_.History();
  request.Messages.reserve(history.size() + 1);
  // An empty placeholder at index 0 keeps the history right after it; the screen's command fills
  // in the text.
  request.Messages.push_back({"system", "", "", {}});  // SystemMessage, made by the command: skills are files
  request.Messages.insert(request.Messages.end(), history.begin(), history.end());
  if (toolsEnabled_) request.Tools = tools::Defs();
  return {intent::SendRequest{std::move(request), stream_.generation}};
}

void ChatSession::endRequest() { stream_.on = false; }

// The cut text is shown with an "[interrupted]" label but never enters the history; lastChars
// still reports its length, and the buffer is emptied even when only whitespace arrived.
void ChatSession::keepPartialAnswer() {
  if (!text::TrimSpace(stream_.buffer).empty()) {
    std::string partial(text::TrimSpace(stream_.buffer));
    stream_.lastChars = static_cast<long>(text::CodePointCount(partial));
    conv_.AddInterrupted(partial, modelName_);
  }
  stream_.buffer.clear();
}

Intents ChatSession::Chunk(const providers::ChatChunk& chunk, Clock::time_point now) {
  if (chunk.Err) {
    // What had arrived stays on screen, as when the user stops an answer, but it is no
    // answer: the history does not get it.
    keepPartialAnswer();
    endRequest();
    conv_.AddError("x " + chatErrorText(identity_.traits, chunk.Err), modelName_);
    return {};
  }

  // A delta, or a status line made only of whitespace, clears the status; a non-blank status
  // replaces it; a chunk with neither keeps the previous one.
  if (!chunk.Delta.empty() || (!chunk.StatusLine.empty() && text::TrimSpace(chunk.StatusLine).empty())) {
    stream_.statusLine.clear();
  } else if (!chunk.StatusLine.empty()) {
    stream_.statusLine = compactToolStatusLine(chunk.StatusLine);
  }

  // Done is ignored here as well, so the stream stays on while the queued actions wait for the
  // user.
  if (!chunk.Actions.empty()) {
    // The chunk's text is not used; reading goes on once the actions are answered.
    tools_.actions.insert(tools_.actions.end(), chunk.Actions.begin(), chunk.Actions.end());
    return NextAction();
  }

  Intents out;
  stream_.buffer += chunk.Delta;
  if (!chunk.Delta.empty()) out.push_back(intent::ShowText{chunk.Delta});
  // Until Done, each chunk asks the screen to read again.
  if (!chunk.Done) {
    out.push_back(intent::ReadNext{});
    return out;
  }

  std::string answer(text::TrimSpace(stream_.buffer));
  stream_.buffer.clear();
  // The duration runs from the `now` passed to Send.
  stream_.lastDuration = now - stream_.start;
  stream_.lastChars = static_cast<long>(text::CodePointCount(answer));
  endRequest();
  stream_.statusLine.clear();
  // Only text and tool calls that are both empty get this placeholder.
  if (answer.empty() && chunk.ToolCalls.empty()) answer = "[empty response from model]";

  // Tool calls arriving while tools are off are dropped and the text is kept as a plain answer.
  // "(empty response)" is only reached when calls came with no text.
  if (chunk.ToolCalls.empty() || !toolsEnabled_) {
    if (answer.empty()) answer = "(empty response)";
    conv_.AddAnswer(answer, modelName_);
    out.push_back(intent::AnswerShown{});
    auto save = Save();
    out.insert(out.end(), save.begin(), save.end());
    return out;
  }

  // The assistant message carries its calls even when its text is empty; nothing is saved until
  // the calls are answered.
  conv_.AddToolCalls(answer, chunk.ToolCalls, modelName_);
  tools_.pending.insert(tools_.pending.end(), chunk.ToolCalls.begin(), chunk.ToolCalls.end());
  auto next = nextToolCall();
  out.insert(out.end(), next.begin(), next.end());
  return out;
}

void ChatSession::StopStream() {
  keepPartialAnswer();
  endRequest();
  // The running tool and tools_.generation are left alone; StopTools handles those.
  ++stream_.generation;  // whatever of this request is still on its way is dropped
  tools_.pending.clear();
  tools_.actions.clear();
  stream_.statusLine.clear();
}

Intents ChatSession::StopAndKeep() {
  StopStream();
  // The question was asked: the conversation is kept on disk, without the cut answer.
  if (conv_.History().empty()) return {};
  return Save();
}

// ---- Tool calls ----

Intents ChatSession::nextToolCall() {
  if (tools_.pending.empty()) return {};
  auto call = tools_.pending.front();
  tools_.pending.erase(tools_.pending.begin());
  // Each call is taken off the front of the queue before its permission is checked, so a dialog
  // leaves only the later calls queued.
  switch (perms_->Get(call.Name)) {
    case tools::DecisionSession:
      return runTool(call);
    case tools::DecisionDeny:
      return answerTool(call, "[tool denied (session)]");
    case tools::DecisionAsk:
    default:
      return {intent::AskPermission{call}};
  }
}

Intents ChatSession::runTool(const providers::ToolCall& call) {
  // Kept so StopTools can answer this call if the run is stopped.
  tools_.running = call;
  return {intent::RunTool{call, tools_.generation}};
}

// Records nothing itself; the ToolAnswered intent carries the result back to the screen.
Intents ChatSession::answerTool(const providers::ToolCall& call, std::string result) {
  return {intent::ToolAnswered{call.ID, call.Name, std::move(result), tools_.generation}};
}

// ForChat and Deny are stored per tool name in the shared manager, so later calls of that tool
// skip the dialog. Always sets the manager's AutoApprove flag. Once and Cancel store nothing.
Intents ChatSession::Decide(const providers::ToolCall& call, ToolChoice choice) {
  switch (choice) {
    case ToolChoice::Once:
      return runTool(call);
    case ToolChoice::ForChat:
      perms_->Set(call.Name, tools::DecisionSession);
      return runTool(call);
    case ToolChoice::Deny:
      perms_->Set(call.Name, tools::DecisionDeny);
      return answerTool(call, "[tool denied by user]");
    case ToolChoice::Always:
      perms_->AutoApprove = true;
      return runTool(call);
    case ToolChoice::Cancel:
    default:
      return answerTool(call, "[tool cancelled]");
  }
}

Intents ChatSession::ToolResult(const std::string& callID, const std::string& name, const std::string& result,
                                const Error& err, Clock::time_point now) {
  // Clears the running call only when its ID matches the one being answered.
  if (tools_.running && tools_.running->ID == callID) tools_.running.reset();
  // The model gets "Error: " + message, while the screen gets the summary.
  std::string forModel = err ? "Error: " + err.Message() : result;
  auto summary = summarizeToolResult(name, result, err);
  conv_.AddToolResult(callID, forModel, summary.text, "[tool] " + name, summary.isError);
  stream_.statusLine.clear();
  // A queued call is handled before anything is resent; the last result triggers Send(""), which
  // bumps the stream generation.
  if (!tools_.pending.empty()) return nextToolCall();
  // Every call is answered: the model goes on from the results.
  return Send("", now);
}

Intents ChatSession::StopTools() {
  ++tools_.generation;  // the stopped run's result, when it comes, is dropped
  std::vector<providers::ToolCall> unanswered;
  // The running call goes first because it left the queue before the pending ones, so the results
  // stay in call order. Each call then gets an error result, and the tool calls stay answered in
  // the history.
  if (tools_.running) unanswered.push_back(*std::exchange(tools_.running, std::nullopt));
  unanswered.insert(unanswered.end(), tools_.pending.begin(), tools_.pending.end());
  tools_.pending.clear();
  for (const auto& call : unanswered) {
    conv_.AddToolResult(call.ID, "[tool cancelled]", "[tool cancelled]", "[tool] " + call.Name, true);
  }
  stream_.statusLine.clear();
  return Save();
}

// ---- Remote actions ----

Intents ChatSession::NextAction() {
  // With no actions queued, reading the stream resumes.
  if (tools_.actions.empty()) return {intent::ReadNext{}};
  auto action = tools_.actions.front();
  tools_.actions.erase(tools_.actions.begin());
  return {intent::AskAction{std::move(action)}};
}

Intents ChatSession::ActionValidated(const providers::ActionRequest& action, const Error& err) {
  // The validation error is shown only; the history and the model never see it.
  if (err) {
    turn failed;
    failed.role = roleTool;
    failed.content = "x Validation error: " + err.Message();
    failed.label = "[remote] " + action.Name;
    failed.isError = true;
    failed.kind = kindError;
    conv_.AddShownOnly(std::move(failed));
  }
  if (!tools_.actions.empty()) return NextAction();
  stream_.statusLine.clear();
  return {intent::ReadNext{}};
}

// ---- Saving ----

Intents ChatSession::Save() {
  // Any number of requests made during a write collapse into one follow-up, taken from the history
  // as it is then.
  if (save_.inFlight) {
    save_.again = true;
    return {};
  }
  save_.inFlight = true;
  save_.again = false;
  store::sessions::Session record;
  // Empty until the first Saved supplies the store's identifier.
  record.ID = sessID_;
  record.ProviderID = identity_.providerID;
  record.ModelID = modelID_;
  record.Messages = conv_.History();
  return {intent::Save{std::move(record)}};
}

Intents ChatSession::Saved(const std::string& id) {
  sessID_ = id;
  save_.inFlight = false;
  // A successful save shows "saved" for 2 seconds and then starts the queued save, if any.
  Intents out{intent::ShowNotice{"saved", std::chrono::seconds(2)}};
  if (save_.again) {
    auto again = Save();
    out.insert(out.end(), again.begin(), again.end());
  }
  return out;
}

// A failure shows nothing and keeps the old ID, but still starts the queued save.
Intents ChatSession::SaveFailed() {
  save_.inFlight = false;
  if (save_.again) return Save();
  return {};
}

}  // namespace zelvik::screens::chat
