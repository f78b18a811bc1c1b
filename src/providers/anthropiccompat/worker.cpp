#include "providers/anthropiccompat/worker.h"

#include "net/json_http.h"
#include "net/status_error.h"
#include "providers/anthropiccompat/event.h"

namespace zelvik::providers::anthropiccompat {

void RunChatWorker(const ChatJob& job, const ChunkSender& out) {
  for (int attempt = 1;; ++attempt) {
    bool sentText = false;
    Error err = net::StreamChatRequest(job.ctx, job.url, job.headers, job.body, [&](std::string_view payload) {
      streamEvent event;
      if (!DecodeEvent(payload, event)) return Error();
      if (event.type == "error") {
        return Error::New(event.errorMessage.empty() ? "anthropic stream error" : event.errorMessage);
      }
      if (event.type == "content_block_delta" && event.deltaType == "text_delta" && !event.deltaText.empty()) {
        if (out.Send(job.ctx, ChatChunk{.Delta = std::move(event.deltaText)}) != SendResult::Sent) {
          return job.ctx.Done() ? job.ctx.Err() : Error::New("answer reader went away", ErrorKind::Cancelled);
        }
        sentText = true;
      }
      return Error();
    });
    if (!err) {
      out.Send(job.ctx, ChatChunk{.Done = true});
      return;
    }
    if (attempt == 1 && !sentText && net::IsTransientHTTP(err)) {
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
