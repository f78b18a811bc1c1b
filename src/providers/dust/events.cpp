// Following an agent message's event stream: reconnecting from the last event seen when a
// connection ends without a terminal event, and turning each event into a chunk.
#include <string_view>

#include "core/text.h"
#include "net/json_http.h"
#include "net/line_reader.h"
#include "net/url.h"
#include "contract/answer_limit.h"
#include "providers/dust/dust.h"

namespace zelvik::providers::dust {

namespace {

// At most ten Stream calls per agent message: when connections reaches 10, the loop fails instead
// of connecting.
constexpr int kMaxConnections = 10;
constexpr std::size_t kMaxLine = 256 * 1024;
constexpr std::size_t kMaxErrorBody = 64 * 1024;

// The action's displayLabels.running when it is a non-empty string, otherwise a fixed label.
std::string runningLabel(const Json& action) {
  if (action.is_object()) {
    const Json& labels = json::Get(action, "displayLabels");
    if (labels.is_object()) {
      std::string running = json::GetString(labels, "running");
      if (!running.empty()) return running;
    }
  }
  return "running tool";
}

std::string agentErrorText(const Json& error) {
  if (error.is_object()) {
    std::string message = json::GetString(error, "message");
    if (!message.empty()) return message;
  }
  return "agent error";
}

// One connection of the stream: lines into events, events into chunks.
class EventSink : public net::BodySink {
 public:
  // `answerBytes` counts the answer's text over all connections of one stream.
  EventSink(const Context& ctx, const ChunkSender& out, const std::string& conv, std::size_t& answerBytes)
      : ctx_(ctx), out_(out), conv_(conv), answerBytes_(answerBytes), lines_(kMaxLine) {}

  bool OnHead(const net::ResponseHead& head) override {
    status_ = head.status;
    return true;
  }

  // A non-200 body is kept only for the error, capped at kMaxErrorBody. For example, with 60 KiB
  // held and 10 KiB arriving, 4 KiB is appended and the full buffer stops the read.
  bool OnBody(std::string_view bytes) override {
    if (status_ != 200) {
      errorBody_.append(bytes.substr(0, kMaxErrorBody - std::min(errorBody_.size(), kMaxErrorBody)));
      return errorBody_.size() < kMaxErrorBody;
    }
    // A line longer than the limit ends this connection; the next one resumes after the
    // last complete event.
    return lines_.Feed(bytes, [this](std::string_view line) { return handleLine(line); }) ==
           net::LineReader::Status::Continue;
  }

  int status() const { return status_; }
  const std::string& errorBody() const { return errorBody_; }
  bool terminal() const { return terminal_; }
  bool readerGone() const { return readerGone_; }
  const std::string& lastEventId() const { return lastEventId_; }

 private:
  // Only lines starting with "data: ", space included, are gathered; all other lines are passed
  // over. The context's end stops the read at the next line.
  bool handleLine(std::string_view line) {
    if (ctx_.Done()) return false;
    if (line.empty()) return closeEvent();
    if (line.starts_with("data: ")) {
      // An event that never ends (data lines without the blank line after them) is bounded
      // like the answer itself.
      pendingBytes_ += line.size();
      if (pendingBytes_ > kMaxAnswerBytes) return finish(ChatChunk{.Done = true, .Err = AnswerTooLongError()});
      data_.emplace_back(line.substr(6));
    }
    return true;
  }

  // Returns false to stop reading (terminal event, reader gone).
  bool closeEvent() {
    // The eventId is recorded before the event's body is judged, so a reconnect resumes after any
    // event that had an id, even one whose data was ignored.
    if (data_.empty()) return true;
    std::string payload;
    for (std::size_t i = 0; i < data_.size(); ++i) {
      if (i > 0) payload += "\n";
      payload += data_[i];
    }
    data_.clear();
    pendingBytes_ = 0;
    // A bare "done" counts as terminal: streamAgentEvents makes no further connection, and no
    // chunk is sent for it here.
    if (payload == "done") {
      terminal_ = true;
      return false;
    }
    auto envelope = json::Parse(payload);
    if (!envelope.ok() || !envelope.value().is_object()) return true;
    std::string eventId = json::GetString(envelope.value(), "eventId");
    if (!eventId.empty()) lastEventId_ = std::move(eventId);
    Json event = json::Get(envelope.value(), "data");
    if (event.is_string()) {
      auto inner = json::Parse(event.get<std::string>());
      if (!inner.ok()) return true;
      event = std::move(inner.value());
    }
    if (!event.is_object()) return true;
    return dispatch(event);
  }

  bool dispatch(const Json& event) {
    const std::string type = json::GetString(event, "type");
    if (type == "generation_tokens") {
      std::string delta = json::GetString(event, "text");
      if (json::GetString(event, "classification") != "tokens" || delta.empty()) return true;
      // The limit is checked by subtraction, which cannot wrap because answerBytes_ grows only
      // when a delta fits. For example, with a limit of 100 and 95 bytes sent, a 6-byte delta ends
      // the answer with AnswerTooLongError.
      if (delta.size() > kMaxAnswerBytes - answerBytes_) {
        return finish(ChatChunk{.Done = true, .Err = AnswerTooLongError()});
      }
      answerBytes_ += delta.size();
      return send(ChatChunk{.Delta = std::move(delta)});
    }
    if (type == "tool_params") return send(ChatChunk{.StatusLine = runningLabel(json::Get(event, "action"))});
    if (type == "tool_error" || type == "agent_action_success") return send(ChatChunk{});
    if (type == "mcp_approve_execution") {
      ActionRequest action;
      action.ConversationID = conv_;
      action.MessageID = json::GetString(event, "messageId");
      action.ActionID = json::GetString(event, "actionId");
      action.Name = json::GetString(event, "toolName");
      action.Description = json::GetString(event, "description");
      return send(ChatChunk{.Actions = {std::move(action)}});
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

  // Any result other than Sent marks the reader gone, and streamAgentEvents then returns without
  // sending anything more.
  bool send(ChatChunk chunk) {
    if (out_.Send(ctx_, std::move(chunk)) == SendResult::Sent) return true;
    readerGone_ = true;
    return false;
  }

  // Marks the stream terminal even when the final chunk cannot be delivered, and always stops the
  // read.
  bool finish(ChatChunk chunk) {
    terminal_ = true;
    send(std::move(chunk));
    return false;
  }

  // These refer to the caller's values, so a sink must not outlive the loop iteration that made
  // it.
  const Context& ctx_;
  const ChunkSender& out_;
  const std::string& conv_;
  std::size_t& answerBytes_;
  std::size_t pendingBytes_ = 0;
  net::LineReader lines_;
  int status_ = 0;
  std::string errorBody_;
  std::vector<std::string> data_;
  std::string lastEventId_;
  bool terminal_ = false;
  bool readerGone_ = false;
};

}  // namespace

// Each connection asks for events after the last id seen. answerBytes lives across connections, so
// the answer limit covers the whole stream.
void Provider::streamAgentEvents(const chatJob& job, const std::string& conv, const std::string& agentMsg,
                                 const ChunkSender& out) {
  auto fail = [&](const Error& err) { out.Send(job.ctx, ChatChunk{.Done = true, .Err = err}); };
  // Without a time limit of its own: the stream stays open as long as the agent works, and
  // the chat's context is what stops it.
  const net::Client streamClient;
  std::string lastEventId;
  std::size_t answerBytes = 0;
  for (int connections = 0;; ++connections) {
    if (connections >= kMaxConnections) return fail(Error::New("SSE: exceeded max reconnect attempts"));
    if (job.ctx.Done()) return;
    net::Request request;
    request.url = workspaceURL(job.workspace) + "/assistant/conversations/" + net::EscapePathSegment(conv) +
                  "/messages/" + net::EscapePathSegment(agentMsg) + "/events";
    if (!lastEventId.empty()) request.url += "?lastEventId=" + net::EscapePathSegment(lastEventId);
    setDustHeaders(request, job.token);
    request.headers.Set("Accept", "text/event-stream");
    if (auto err = net::ValidateRequest(request)) return fail(err);

    EventSink sink(job.ctx, out, conv, answerBytes);
    Error transport = streamClient.Stream(job.ctx, request, sink);
    // A finished context or a gone reader ends the loop quietly, with no chunk sent.
    if (job.ctx.Done() || sink.readerGone()) return;
    // Entered when the transport succeeded or a response head arrived. A transport failure before
    // any head goes straight to the pause and retries with the same lastEventId.
    if (!transport || sink.status() != 0) {
      if (sink.status() == 429) return fail(parseDust429(sink.errorBody()));
      if (sink.status() != 200) {
        return fail(Error::New("SSE endpoint returned HTTP " + std::to_string(sink.status())));
      }
      if (sink.terminal()) return;
      // The id is replaced only when this connection saw one, so a connection without events keeps
      // the earlier position.
      if (!sink.lastEventId().empty()) lastEventId = sink.lastEventId();
    }
    // A false from SleepFor ends the loop without sending a chunk.
    if (!job.ctx.SleepFor(options_.reconnectPause)) return;
  }
}

}  // namespace zelvik::providers::dust
