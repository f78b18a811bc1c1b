/*
 * Runs one chat job and turns the service's reply into ChatChunks pushed to a sender. The
 * streaming worker feeds each event payload to a StreamState, which decodes it (fast reader first,
 * then the full parser) and checks the served model. It then enforces the answer size limit,
 * forwards text deltas at once, and gathers tool-call fragments by index until a finishing event
 * sends them in one Done chunk. A whole JSON answer, from either worker, becomes a single Done
 * chunk through SendWholeAnswer, and a failure ends the job with a Done chunk carrying the error.
 */
#include "providers/openaicompat/worker.h"

#include <map>

#include "core/text.h"
#include "net/json_http.h"
#include "net/stream_answer.h"
#include "contract/answer_limit.h"
#include "providers/openaicompat/fast_event.h"
#include "providers/openaicompat/model_id.h"
#include "providers/openaicompat/wire.h"

namespace zelvik::providers::openaicompat {

namespace {

// Accumulates one tool call across stream events: id and name come from its fragments, and
// arguments are concatenated in arrival order.
struct toolCallBuf {
  std::string id;
  std::string name;
  std::string argsBuf;
};

// Returned by the event handler when the reader is gone or the context ended: the
// stream stops and nothing more is sent.
Error StopError(const Context& ctx) {
  if (ctx.Done()) return ctx.Err();
  return Error::New("answer reader went away", ErrorKind::Cancelled);
}

class StreamState {
 public:
  StreamState(const ChatJob& job, const ChunkSender& out) : job_(job), out_(out) {}

  Error HandlePayload(std::string_view payload) {
    auto event = Decode(payload);
    if (!event.ok()) return Wrap(event.error(), "unmarshal chunk");
    // Checked on every event, so an event naming a different model stops the stream, while an
    // event with an empty model passes.
    if (!isModelEquivalent(job_.model, event.value().model)) {
      return RoutedModelError(job_.providerName, job_.model, event.value().model);
    }
    for (auto& choice : event.value().choices) {
      // Only "stop" and "tool_calls" finish; any other finish_reason sends no Done chunk from
      // here.
      bool final = choice.finishReason == "stop" || choice.finishReason == "tool_calls";
      std::size_t incoming = choice.deltaContent.size();
      for (const auto& fragment : choice.deltaToolCalls) incoming += fragment.arguments.size();
      // Written as a subtraction so the sum cannot overflow; answerBytes_ never exceeds
      // kMaxAnswerBytes because it grows only after this check. For example, with 10 bytes left,
      // an event bringing 11 fails and one bringing 10 passes.
      if (incoming > kMaxAnswerBytes - answerBytes_) return AnswerTooLongError();
      answerBytes_ += incoming;
      for (auto& fragment : choice.deltaToolCalls) {
        auto [it, created] = buffers_.try_emplace(fragment.index);
        auto& buf = it->second;
        // The first fragment of an index sets id and name even when they are empty. Later
        // fragments overwrite them only with non-empty values, so bare argument pieces that follow
        // keep the earlier id and name.
        if (created || !fragment.id.empty()) buf.id = fragment.id;
        if (created || !fragment.name.empty()) buf.name = fragment.name;
        buf.argsBuf += fragment.arguments;
      }
      if (!choice.deltaContent.empty()) {
        if (auto err = Send(ChatChunk{.Delta = std::move(choice.deltaContent)})) return err;
      }
      if (final) {
        ChatChunk last{.Done = true};
        // Every buffered call goes out, in ascending index order.
        for (const auto& [index, buf] : buffers_) last.ToolCalls.push_back({buf.id, buf.name, buf.argsBuf});
        if (auto err = Send(std::move(last))) return err;
      }
    }
    return {};
  }

 private:
  // On nullopt the payload is parsed in full, which gives the decoded event or the parse or type
  // error that the fast reader cannot report.
  static Result<ChatResponse> Decode(std::string_view payload) {
    if (auto fast = FastDecodeChatEvent(payload)) return std::move(*fast);
    auto parsed = json::Parse(payload);
    if (!parsed.ok()) return parsed.error();
    return DecodeChatResponse(parsed.value());
  }

  // Any result other than Sent becomes StopError, and returning it makes the stream stop.
  Error Send(ChatChunk chunk) {
    if (out_.Send(job_.ctx, std::move(chunk)) != SendResult::Sent) return StopError(job_.ctx);
    return {};
  }

  const ChatJob& job_;
  const ChunkSender& out_;
  std::map<long long, toolCallBuf> buffers_;  // ordered: calls come out by ascending index
  std::size_t answerBytes_ = 0;               // text and tool-call arguments so far
};

// The whole answer as one final chunk, or the error to end with.
Error SendWholeAnswer(const ChatJob& job, const ChunkSender& out, const Json& answer) {
  auto decoded = DecodeChatResponse(answer);
  if (!decoded.ok()) return Wrap(decoded.error(), "decode response");
  const ChatResponse& response = decoded.value();
  if (!isModelEquivalent(job.model, response.model)) {
    return RoutedModelError(job.providerName, job.model, response.model);
  }
  // No choices means nothing is sent and no error is returned.
  if (response.choices.empty()) return {};
  const WireChoice& first = response.choices.front();
  ChatChunk chunk{.Done = true};
  // Only the first choice is used, and non-string message content leaves Delta empty.
  if (first.messageContent.is_string()) chunk.Delta = first.messageContent.get<std::string>();
  for (const auto& call : first.messageToolCalls) chunk.ToolCalls.push_back({call.id, call.name, call.arguments});
  if (out.Send(job.ctx, std::move(chunk)) != SendResult::Sent) return StopError(job.ctx);
  return {};
}

}  // namespace

Error RoutedModelError(const std::string& providerName, const std::string& requested, const std::string& served) {
  return Error::New("provider " + providerName + " routed model " + text::Quote(requested) + " to " +
                    text::Quote(served));
}

void RunStreamingWorker(const ChatJob& job, const ChunkSender& out) {
  StreamState state(job, out);
  // A service that ignores "stream": true answers with the whole completion at once.
  Error err = net::StreamChatRequest(
      job.ctx, job.url, job.headers, job.body, [&](std::string_view payload) { return state.HandlePayload(payload); },
      [&](const Json& answer) { return SendWholeAnswer(job, out, answer); });
  // Once the context is done, no error chunk is sent.
  if (err && !job.ctx.Done()) out.Send(job.ctx, ChatChunk{.Done = true, .Err = err});
}

void RunSingleAnswerWorker(const ChatJob& job, const ChunkSender& out) {
  Json answer;
  Error err = net::PostJSON(job.ctx, job.client, job.url, job.headers, job.body, &answer);
  if (!err) err = SendWholeAnswer(job, out, answer);
  // Unlike the streaming worker, this one sends the error chunk even after the context has ended.
  if (err) out.Send(job.ctx, ChatChunk{.Done = true, .Err = err});
}

}  // namespace zelvik::providers::openaicompat
