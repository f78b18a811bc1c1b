// Following an agent message's event stream as Dust's official client does: each
// connection with the token valid at that moment, reopened after the last event seen when
// it ends without an event that ends the answer, and given up only after ten connections
// in a row that failed or brought nothing. Each event becomes a chunk.
#include <cstdio>
#include <string_view>

#include "contract/answer_limit.h"
#include "core/text.h"
#include "net/json_http.h"
#include "net/url.h"
#include "providers/dust/dust.h"
#include "providers/dust/event_decoder.h"

namespace zelvik::providers::dust {

namespace {

// Connections in a row that failed or brought no event before the answer is given up.
constexpr int kMaxReconnectAttempts = 10;
constexpr std::size_t kMaxErrorBody = 64 * 1024;
// Events are read whole up to the answer limit; a longer one is skipped, up to this size:
// beyond it the "event" is a stream that never ends.
constexpr std::size_t kMaxSkippedEvent = 4 * kMaxAnswerBytes;

std::string firstString(const Json& object, std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    std::string value(text::TrimSpace(json::GetString(object, key)));
    if (!value.empty()) return value;
  }
  return "";
}

// The status line while a tool runs: Dust's own label, else the tool's name.
std::string runningLabel(const Json& action) {
  if (action.is_object()) {
    const Json& labels = json::Get(action, "displayLabels");
    if (labels.is_object()) {
      std::string running = firstString(labels, {"running"});
      if (!running.empty()) return running;
    }
    std::string tool = firstString(action, {"toolName", "functionCallName"});
    if (!tool.empty()) return "Running " + tool;
  }
  return "running tool";
}

std::string agentErrorText(const Json& error) {
  if (error.is_object()) {
    std::string message = firstString(error, {"message"});
    if (!message.empty()) return message;
  }
  return "agent error";
}

// A line of its own in the answer: what Dust reported beside the agent's text.
std::string note(const std::string& text) { return "\n\n> " + text + "\n\n"; }

std::string mebibytes(std::size_t bytes) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return buffer;
}

// The tool a blocking event is about, named as Dust shows it.
std::string toolOf(const Json& event) {
  const Json& metadata = json::Get(event, "metadata");
  std::string tool = firstString(metadata, {"toolName"});
  std::string server = firstString(metadata, {"mcpServerDisplayName", "mcpServerName"});
  if (tool.empty()) tool = "a tool";
  return server.empty() ? tool : tool + " (" + server + ")";
}

// What Dust waits for when an agent's tool needs the user somewhere only Dust can ask;
// empty for every other event.
std::string waitingFor(const std::string& type, const Json& event) {
  if (type == "tool_personal_auth_required") {
    const Json& authError = json::Get(event, "authError");
    const Json& metadata = json::Get(event, "metadata");
    std::string server = firstString(metadata, {"mcpServerDisplayName", "mcpServerName"});
    std::string provider = firstString(authError, {"provider"});
    std::string text = "Dust is waiting for you to connect " + (server.empty() ? "a tool's account" : server) +
                       (provider.empty() ? "" : " (" + provider + ")") + " so that the agent can use " + toolOf(event) +
                       ".";
    std::string message = firstString(authError, {"message"});
    return message.empty() ? text : text + " " + message;
  }
  if (type == "tool_file_auth_required") {
    const Json& fileError = json::Get(event, "fileAuthError");
    std::string file = firstString(fileError, {"fileName", "fileId"});
    std::string text = "Dust is waiting for you to give access to the file " + (file.empty() ? "it needs" : file) +
                       " so that the agent can use " + toolOf(event) + ".";
    std::string message = firstString(fileError, {"message"});
    return message.empty() ? text : text + " " + message;
  }
  if (type == "tool_ask_user_question") {
    const Json& question = json::Get(event, "question");
    std::string text = "Dust is waiting for your answer to the agent's question: " +
                       (question.is_object() ? firstString(question, {"question"}) : std::string());
    const Json& options = json::Get(question, "options");
    if (options.is_array() && !options.empty()) {
      std::string list;
      for (const auto& option : options) {
        std::string label = option.is_object() ? firstString(option, {"label"}) : "";
        if (label.empty()) continue;
        list += (list.empty() ? "" : " / ") + label;
      }
      if (!list.empty()) text += " (" + list + ")";
    }
    return text;
  }
  return "";
}

// One connection of the stream: its bytes into events, its events into chunks.
class EventSink : public net::BodySink {
 public:
  // `answerBytes` and `lastEventID` carry over from one connection to the next.
  EventSink(const Context& ctx, const ChunkSender& out, const Provider::streamTarget& target, std::size_t& answerBytes,
            std::string& lastEventID)
      : ctx_(ctx),
        out_(out),
        target_(target),
        answerBytes_(answerBytes),
        lastEventID_(lastEventID),
        decoder_(kMaxAnswerBytes, kMaxSkippedEvent) {}

  bool OnHead(const net::ResponseHead& head) override {
    status_ = head.status;
    return true;
  }

  bool OnBody(std::string_view bytes) override {
    if (status_ != 200) {
      errorBody_.append(bytes.substr(0, kMaxErrorBody - std::min(errorBody_.size(), kMaxErrorBody)));
      return errorBody_.size() < kMaxErrorBody;
    }
    if (ctx_.Done()) return false;
    if (decoder_.Feed(bytes, [this](DustEvent event) { return handle(std::move(event)); })) return true;
    if (decoder_.Overflowed()) {
      finish(ChatChunk{
          .Done = true,
          .Err = Error::New("event longer than " + std::to_string(kMaxSkippedEvent >> 20) + " MiB: stopped reading",
                            ErrorKind::InvalidInput)});
    }
    return false;
  }

  int status() const { return status_; }
  const std::string& errorBody() const { return errorBody_; }
  bool terminal() const { return terminal_; }
  bool readerGone() const { return readerGone_; }
  // Whether this connection brought at least one event.
  bool delivered() const { return delivered_; }

 private:
  // Returns false to stop reading (an event that ends the answer, the reader gone).
  bool handle(DustEvent event) {
    if (ctx_.Done()) return false;
    if (!event.id.empty()) lastEventID_ = event.id;
    if (event.skipped) return skipped(event);
    if (!event.data.is_object()) return true;
    delivered_ = true;
    return dispatch(event.type, event.data);
  }

  // An event too long to read: the stream goes on after it (its id is the last one seen),
  // the user is told, and one that ends the answer ends it with what came before.
  bool skipped(const DustEvent& event) {
    delivered_ = true;
    const std::string type = event.type.empty() ? "of an unknown type" : event.type;
    if (!text("Dust sent an event of " + mebibytes(event.bytes) + " (" + type +
              ") that is too long to read; it was skipped.")) {
      return false;
    }
    if (event.type == "agent_message_success" || event.type == "agent_message_gracefully_stopped") {
      return finish(ChatChunk{.Done = true});
    }
    if (event.type == "agent_error" || event.type == "user_message_error") {
      return finish(ChatChunk{.Done = true, .Err = Error::New("agent error (its report was too long to read)")});
    }
    if (event.type == "agent_generation_cancelled") {
      return finish(ChatChunk{.Done = true, .Err = Error::New("generation cancelled")});
    }
    return true;
  }

  bool dispatch(const std::string& type, const Json& event) {
    if (type == "generation_tokens") {
      std::string delta = json::GetString(event, "text");
      if (json::GetString(event, "classification") != "tokens" || delta.empty()) return true;
      return answerText(std::move(delta));
    }
    if (type == "tool_call_started") {
      std::string tool = firstString(event, {"toolName"});
      return tool.empty() || send(ChatChunk{.StatusLine = "Running " + tool});
    }
    if (type == "tool_params") return send(ChatChunk{.StatusLine = runningLabel(json::Get(event, "action"))});
    if (type == "tool_notification") {
      const Json& progress = json::Get(event, "notification");
      std::string label = firstString(json::Get(json::Get(progress, "_meta"), "data"), {"label"});
      if (label.empty()) label = firstString(json::Get(progress, "data"), {"label"});
      return label.empty() || send(ChatChunk{.StatusLine = label});
    }
    if (type == "agent_action_success") {
      std::string done = firstString(json::Get(json::Get(event, "action"), "displayLabels"), {"done"});
      return done.empty() || send(ChatChunk{.StatusLine = done});
    }
    if (type == "tool_error") {
      const Json& error = json::Get(event, "error");
      std::string message = firstString(error, {"message", "code"});
      return text("Tool error: " + (message.empty() ? std::string("the tool failed") : message));
    }
    if (type == "tool_approve_execution") return send(ChatChunk{.Actions = {approval(event)}});
    if (std::string waiting = waitingFor(type, event); !waiting.empty()) {
      const std::string where = target_.conversationURL.empty()
                                    ? "in Dust's web app (conversation " + target_.conversation + ")"
                                    : "in Dust: " + target_.conversationURL;
      return text(waiting + " Do it " + where + "; the answer goes on here.");
    }
    if (type == "agent_message_success" || type == "agent_message_gracefully_stopped") {
      return finish(ChatChunk{.Done = true});
    }
    if (type == "agent_error" || type == "user_message_error") {
      return finish(ChatChunk{.Done = true, .Err = Error::New(agentErrorText(json::Get(event, "error")))});
    }
    if (type == "agent_generation_cancelled") {
      return finish(ChatChunk{.Done = true, .Err = Error::New("generation cancelled")});
    }
    return true;
  }

  // A tool waiting for the user's approval, named as Dust names it.
  ActionRequest approval(const Json& event) const {
    const Json& metadata = json::Get(event, "metadata");
    ActionRequest action;
    action.ConversationID = firstString(event, {"conversationId"});
    if (action.ConversationID.empty()) action.ConversationID = target_.conversation;
    action.MessageID = json::GetString(event, "messageId");
    action.ActionID = json::GetString(event, "actionId");
    action.Name = firstString(metadata, {"toolName"});
    action.Server = firstString(metadata, {"mcpServerDisplayName", "mcpServerName"});
    const Json& inputs = json::Get(event, "inputs");
    if (inputs.is_object() && !inputs.empty()) action.InputJSON = json::Dump(inputs);
    action.Stake = json::GetString(event, "stake");
    return action;
  }

  bool answerText(std::string delta) {
    if (delta.size() > kMaxAnswerBytes - answerBytes_) {
      return finish(ChatChunk{.Done = true, .Err = AnswerTooLongError()});
    }
    answerBytes_ += delta.size();
    return send(ChatChunk{.Delta = std::move(delta)});
  }

  bool text(const std::string& line) { return answerText(note(line)); }

  bool send(ChatChunk chunk) {
    if (out_.Send(ctx_, std::move(chunk)) == SendResult::Sent) return true;
    readerGone_ = true;
    return false;
  }

  bool finish(ChatChunk chunk) {
    terminal_ = true;
    send(std::move(chunk));
    return false;
  }

  const Context& ctx_;
  const ChunkSender& out_;
  const Provider::streamTarget& target_;
  std::size_t& answerBytes_;
  std::string& lastEventID_;
  EventDecoder decoder_;
  int status_ = 0;
  std::string errorBody_;
  bool terminal_ = false;
  bool readerGone_ = false;
  bool delivered_ = false;
};

}  // namespace

void Provider::streamAgentEvents(const chatJob& job, const streamTarget& target, const ChunkSender& out) {
  auto fail = [&](const Error& err) { out.Send(job.ctx, ChatChunk{.Done = true, .Err = err}); };
  // Without a time limit of its own: the stream stays open as long as the agent works, and
  // the chat's context is what stops it.
  const net::Client streamClient;
  std::string lastEventID;
  std::size_t answerBytes = 0;
  int attempts = 0;
  bool renewed = false;  // the token was renewed after a 401 since the last good connection
  Error lastFailure;
  for (;;) {
    if (job.ctx.Done()) return;
    auto token = options_.auth->ValidAccessToken(job.ctx);
    if (!token.ok()) {
      if (!job.ctx.Done()) fail(notSignedIn(token.err));
      return;
    }
    net::Request request;
    request.url = workspaceURL(job.workspace) + "/assistant/conversations/" +
                  net::EscapePathSegment(target.conversation) + "/messages/" +
                  net::EscapePathSegment(target.agentMessage) + "/events";
    if (!lastEventID.empty()) request.url += "?lastEventId=" + net::EscapePathSegment(lastEventID);
    setDustHeaders(request, token.value);
    request.headers.Set("Accept", "text/event-stream");
    if (auto err = net::ValidateRequest(request)) return fail(err);

    EventSink sink(job.ctx, out, target, answerBytes, lastEventID);
    const Error transport = streamClient.Stream(job.ctx, request, sink);
    if (job.ctx.Done() || sink.readerGone() || sink.terminal()) return;

    const int status = sink.status();
    bool failed = false;
    if (status == 401 && !renewed) {
      // The token ran out or was revoked while the answer ran: renewed once, then asked again.
      renewed = true;
      if (!options_.auth->RefreshRejected(job.ctx, token.value)) continue;
      return fail(dustRefusal("SSE endpoint returned HTTP", status, sink.errorBody()));
    }
    if (status == 408 || status == 429) {
      failed = true;
      lastFailure = dustRefusal("SSE endpoint returned HTTP", status, sink.errorBody());
    } else if (status != 0 && status != 200) {
      return fail(dustRefusal("SSE endpoint returned HTTP", status, sink.errorBody()));
    } else {
      if (status == 200) renewed = false;
      failed = transport || !sink.delivered();
      lastFailure = transport;
    }
    // A connection that brought events was healthy however it ended; the service ends each
    // one after a while.
    attempts = failed ? attempts + 1 : 0;
    if (attempts >= kMaxReconnectAttempts) {
      if (lastFailure.As<RateLimitedError>()) return fail(lastFailure);
      return fail(lastFailure ? Wrap(lastFailure, "SSE: exceeded max reconnect attempts")
                              : Error::New("SSE: exceeded max reconnect attempts"));
    }
    if (!job.ctx.SleepFor(options_.reconnectPause)) return;
  }
}

}  // namespace zelvik::providers::dust
