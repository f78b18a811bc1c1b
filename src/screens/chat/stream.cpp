// Sending the conversation, reading the answer one chunk per loop turn, stopping it and
// saving the conversation after each completed answer.
#include <chrono>

#include "core/text.h"
#include "screens/chat/chat.h"
#include "screens/chat/display.h"
#include "screens/chat/tool_text.h"
#include "store/sessions/history.h"
#include "tools/tools.h"

namespace zelvik::screens::chat {

namespace {
// Used only as the timeout of the request context. Reading chunks is bounded by the model's life
// context instead.
constexpr auto requestLimit = std::chrono::seconds(300);
}

// Empties the input box, goes back to following the newest line and clears the count of unseen
// answers, so the question and its answer scroll into view.
ui::Cmd Model::sendInput(const std::string& text) {
  textarea_.Reset();
  autoScroll_ = true;
  newMsgCount_ = 0;
  return sendMessage(text);
}

// An empty text sends the history as it stands; the tool loop uses this to send again after its
// last result. A non-empty text is first added as a user turn. Raising streamGen_ makes every
// message of an earlier request fail the generation check in handleStreamStart and handleChunk.
ui::Cmd Model::sendMessage(const std::string& text) {
  leaving_ = false;
  if (!text.empty()) {
    conv_.AddUser(text);
    // Only the first user turn names the conversation. A text over 52 code points is cut to 52 and
    // gets "..."; for example, 60 code points become 52 plus "...".
    if (conv_.History().size() == 1) {
      title_ = text::CodePointCount(text) > 52 ? text::CutCodePoints(text, 52) + "..." : text;
    }
  }
  streamBuf_.clear();
  streamStart_ = std::chrono::steady_clock::now();
  streaming_ = true;
  statusLine_.clear();
  // The live bubble is emptied for the current width before refreshViewport draws it.
  streamPane_.Reset(bubbleWidth());
  ++streamGen_;
  refreshViewport();
  followIfAuto();

  // Two contexts: the request's own, with its 300-second limit, and the wait for chunks,
  // which outlives that limit so the provider can still report it as an error chunk.
  auto [readCtx, cancelReading] = Context::WithCancel(life_);
  auto [requestCtx, cancelRequest] = Context::WithTimeout(readCtx, requestLimit);
  // Kept on the model so that readCmd waits with readCtx_ and endRequest can cancel both contexts.
  // Cancelling readCtx also ends requestCtx, which is its child.
  readCtx_ = readCtx;
  cancelReading_ = cancelReading;
  cancelStream_ = cancelRequest;

  providers::ChatRequest request;
  request.Model = modelID_;
  request.Stream = true;
  const auto& history = conv_.History();
  // One slot more than the history, for the leading system message.
  request.Messages.reserve(history.size() + 1);
  request.Messages.push_back({"system", "", "", {}});  // filled in by the command: it reads skill files
  request.Messages.insert(request.Messages.end(), history.begin(), history.end());
  if (toolsEnabled_) request.Tools = tools::Defs();

  // Takes the request by value and the generation at send time. The result is tagged with that
  // generation, so a result from a stopped request is ignored.
  ui::Cmd requestCmd = [provider = provider_, request = std::move(request), own = settings_.SystemPrompt,
                        ctx = requestCtx, cancel = cancelRequest, gen = streamGen_]() mutable -> ui::Msg {
    // The system prompt is the identity prompt, then the skills text, then the user's own prompt.
    // Each part is added only when it is non-empty, and parts are joined by a blank line.
    std::string system = identityPrompt;
    if (auto skills = skillsPrompt(); !skills.empty()) system += "\n\n" + skills;
    if (auto trimmed = text::TrimSpace(own); !trimmed.empty()) system += "\n\n" + std::string(trimmed);
    request.Messages.front().Content = std::move(system);
    auto started = provider->Chat(ctx, request);
    // A request that fails to start cancels its context and comes back as a final error chunk, so
    // handleChunk shows it like any stream error.
    if (!started.ok()) {
      cancel();
      providers::ChatChunk failed;
      failed.Err = started.error();
      failed.Done = true;
      return chunkMsg{std::move(failed), gen};
    }
    return streamStartMsg{std::move(started.value()), gen};
  };
  return ui::Batch(spinner_.Tick(), requestCmd);
}

ui::Cmd Model::readCmd() const {
  // Each command waits for exactly one chunk, and handleChunk returns a new readCmd until a Done
  // chunk arrives. A closed or failed channel becomes a Done chunk with no text, so the answer
  // ends with what had arrived.
  return [ch = streamCh_, ctx = readCtx_, gen = streamGen_]() -> ui::Msg {
    auto got = ch.Receive(ctx);
    if (got.status == ReceiveStatus::Cancelled) return {};  // stopped: nobody waits for it
    if (got.status != ReceiveStatus::Value) {
      providers::ChatChunk closed;
      closed.Done = true;
      return chunkMsg{std::move(closed), gen};
    }
    return chunkMsg{std::move(*got.value), gen};
  };
}

ui::Cmd Model::handleStreamStart(const streamStartMsg& msg) {
  // Keeps the channel for readCmd and starts the first read together with the panel's pulse.
  if (!streaming_ || msg.gen != streamGen_) return {};  // the request was stopped meanwhile
  streamCh_ = msg.ch;
  return ui::Batch(readCmd(), panel_.StartPulse());
}

void Model::endRequest() {
  // Calls both cancel functions that sendMessage set, then drops them along with the channel.
  streaming_ = false;
  streamCh_ = {};
  cancelStream_();
  cancelReading_();
  cancelStream_ = {};
  cancelReading_ = {};
}

ui::Cmd Model::handleChunk(const chunkMsg& msg) {
  // Steps are taken in this order: error, status line, remote actions, text, end of answer.
  if (!streaming_ || msg.gen != streamGen_) return {};
  const auto& chunk = msg.chunk;
  if (chunk.Err) {
    // What had arrived stays on screen, as when the user stops an answer, but it is no
    // answer: the history does not get it.
    keepPartialAnswer();
    endRequest();
    auto text = "x " + chatErrorText(provider_ ? provider_->ID() : "", chunk.Err);
    conv_.AddError(text, modelName_);
    refreshViewport();
    followIfAuto();
    return {};
  }

  // A text piece, or a status line made only of whitespace, clears the status. A non-blank status
  // line is shown in compact form; for example, "running search..." becomes "Running search". Any
  // other chunk leaves the status as it was.
  if (!chunk.Delta.empty() || (!chunk.StatusLine.empty() && text::TrimSpace(chunk.StatusLine).empty())) {
    statusLine_.clear();
    streamPane_.SetStatus("");
  } else if (!chunk.StatusLine.empty()) {
    statusLine_ = compactToolStatusLine(chunk.StatusLine);
    streamPane_.SetStatus(statusLine_);
  }

  // Remote actions pause reading. They are queued, and processNextActionRequest resumes reading
  // once every action has been answered.
  if (!chunk.Actions.empty()) {
    pendingActions_.insert(pendingActions_.end(), chunk.Actions.begin(), chunk.Actions.end());
    refreshStream();
    return processNextActionRequest();
  }

  streamBuf_ += chunk.Delta;
  streamPane_.Append(chunk.Delta);
  refreshStream();
  if (!chunk.Done) return readCmd();

  // On the final chunk, the duration and the code-point count of the trimmed answer feed the
  // panel's figures for the last answer.
  std::string answer(text::TrimSpace(streamBuf_));
  streamBuf_.clear();
  lastDur_ = std::chrono::steady_clock::now() - streamStart_;
  lastCharCount_ = static_cast<long>(text::CodePointCount(answer));
  endRequest();
  statusLine_.clear();
  streamPane_.SetStatus("");
  // A blank answer without tool calls gets a placeholder. The second placeholder covers tool calls
  // that are ignored because tools are off.
  if (answer.empty() && chunk.ToolCalls.empty()) answer = "[empty response from model]";

  // With tools off, any tool calls are ignored and the text is kept as a plain answer.
  if (chunk.ToolCalls.empty() || !toolsEnabled_) {
    if (answer.empty()) answer = "(empty response)";
    conv_.AddAnswer(answer, modelName_);
    // The count behind the "new" badge grows only while the user is scrolled away from the bottom.
    if (!autoScroll_) ++newMsgCount_;
    refreshViewport();
    followIfAuto();
    return autoSaveCmd();
  }

  // The answer is recorded with its tool calls, and the calls are queued to run one at a time,
  // starting here.
  conv_.AddToolCalls(answer, chunk.ToolCalls, modelName_);
  pendingCalls_.insert(pendingCalls_.end(), chunk.ToolCalls.begin(), chunk.ToolCalls.end());
  refreshViewport();
  followIfAuto();
  return processNextToolCall();
}

void Model::keepPartialAnswer() {
  // A non-blank partial answer is recorded as interrupted and updates the character count. The
  // buffer is emptied either way.
  if (!text::TrimSpace(streamBuf_).empty()) {
    std::string partial(text::TrimSpace(streamBuf_));
    lastCharCount_ = static_cast<long>(text::CodePointCount(partial));
    conv_.AddInterrupted(partial, modelName_);
  }
  streamBuf_.clear();
}

void Model::stopStream() {
  keepPartialAnswer();
  endRequest();
  ++streamGen_;  // whatever of this request is still on its way is dropped
  // Queued tool calls and remote actions go with the stopped request, and any permission dialog is
  // left.
  pendingCalls_.clear();
  pendingActions_.clear();
  statusLine_.clear();
  streamPane_.SetStatus("");
  mode_ = modeChat;
  refreshViewport();
}

ui::Cmd Model::stopAndKeep() {
  stopStream();
  followIfAuto();
  // The question was asked: the conversation is kept on disk, without the cut answer.
  if (conv_.History().empty()) return {};
  return autoSaveCmd();
}

ui::Cmd Model::autoSaveCmd() {
  // Only one save runs at a time. A save asked for meanwhile just sets saveAgain_ and returns no
  // command.
  if (saveInFlight_) {
    saveAgain_ = true;
    return {};
  }
  return saveNow();
}

ui::Cmd Model::saveNow() {
  // The session is built on the update loop. The title and the write to disk run in the returned
  // command.
  saveInFlight_ = true;
  saveAgain_ = false;
  store::sessions::Session session;
  session.ID = sessID_;
  session.ProviderID = provider_ ? provider_->ID() : "";
  session.ModelID = modelID_;
  session.Messages = conv_.History();
  if (auto ider = providers::As<providers::ConversationState>(provider_)) {
    if (auto id = ider->ConversationID(); !id.empty()) session.ProviderState["dust_conversation_id"] = id;
  }
  return [session = std::move(session)]() mutable -> ui::Msg {
    session.Title = store::sessions::TitleForResave(session.ID, session.Messages);
    // A failed write becomes sessSaveFailedMsg; a successful one reports the session ID.
    if (auto err = store::sessions::Save(session)) return sessSaveFailedMsg{};
    return sessSavedMsg{session.ID};
  };
}

}  // namespace zelvik::screens::chat
