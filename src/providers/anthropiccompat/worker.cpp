/*
 * Runs one chat request in the background and turns the answer into chunks on the channel. A
 * streamed answer passes each payload through DecodeEvent and forwards its text deltas. A service
 * that returns a whole message has its text blocks sent as one chunk. Every exit sends exactly one
 * final Done chunk, which carries the error when there is one.
 */
#include "providers/anthropiccompat/worker.h"

#include "net/json_http.h"
#include "net/status_error.h"
#include "net/stream_answer.h"
#include "contract/answer_limit.h"
#include "providers/anthropiccompat/event.h"

namespace zelvik::providers::anthropiccompat {

namespace {

// The text of a whole message (the answer of a service that ignored "stream": true):
// its text blocks joined; an error object becomes the error.
Result<std::string> WholeMessageText(const Json& answer) {
  if (!answer.is_object()) return Error::New("decode response: not a message object", ErrorKind::InvalidInput);
  if (json::GetString(answer, "type") == "error") {
    std::string message = json::GetString(json::Get(answer, "error"), "message");
    return Error::New(message.empty() ? "anthropic error" : message);
  }
  std::string text;
  const Json& content = json::Get(answer, "content");
  if (content.is_array()) {
    for (const Json& block : content) {
      if (json::GetString(block, "type") == "text") text += json::GetString(block, "text");
    }
  }
  return text;
}

}  // namespace

void RunChatWorker(const ChatJob& job, const ChunkSender& out) {
  for (int attempt = 1;; ++attempt) {
    bool sentText = false;
    std::size_t answerBytes = 0;
    auto sendText = [&](std::string text) {
      // The bound is written as a subtraction so it cannot overflow; answerBytes never exceeds
      // kMaxAnswerBytes, because it only grows after this check passes.
      if (text.size() > kMaxAnswerBytes - answerBytes) return AnswerTooLongError();
      answerBytes += text.size();
      if (out.Send(job.ctx, ChatChunk{.Delta = std::move(text)}) != SendResult::Sent) {
        // A refused send is reported as the context's error when the context is done, and
        // otherwise as the reader being gone.
        return job.ctx.Done() ? job.ctx.Err() : Error::New("answer reader went away", ErrorKind::Cancelled);
      }
      sentText = true;
      return Error();
    };
    Error err = net::StreamChatRequest(
        job.ctx, job.url, job.headers, job.body,
        [&](std::string_view payload) {
          streamEvent event;
          // Payloads that fail to decode are skipped, not treated as failures.
          if (!DecodeEvent(payload, event)) return Error();
          if (event.type == "error") {
            return Error::New(event.errorMessage.empty() ? "anthropic stream error" : event.errorMessage);
          }
          if (event.type == "content_block_delta" && event.deltaType == "text_delta" && !event.deltaText.empty()) {
            return sendText(std::move(event.deltaText));
          }
          return Error();
        },
        [&](const Json& answer) {
          auto text = WholeMessageText(answer);
          if (!text.ok()) return text.error();
          return text.value().empty() ? Error() : sendText(std::move(text.value()));
        });
    if (!err) {
      out.Send(job.ctx, ChatChunk{.Done = true});
      return;
    }
    // Only the first attempt is retried, and only before any text reached the reader, so no text
    // is ever sent twice.
    if (attempt == 1 && !sentText && net::IsTransientHTTP(err)) {
      // If the context cuts the sleep short, the run ends with the context's error.
      if (!job.ctx.SleepFor(kRetryDelay)) {
        out.Send(job.ctx, ChatChunk{.Done = true, .Err = job.ctx.Err()});
        return;
      }
      continue;
    }
    out.Send(job.ctx, ChatChunk{.Done = true, .Err = err});
    return;
  }
}

}  // namespace zelvik::providers::anthropiccompat
