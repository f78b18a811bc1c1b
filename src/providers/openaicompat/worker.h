// The background half of Chat: one worker per answer, the only writer of its chunk
// channel. A worker holds copies of everything it needs, so the adapter that started it
// may be destroyed while it runs.
#pragma once

#include <string>

#include "contract/provider.h"
#include "core/context.h"
#include "core/json.h"
#include "net/client.h"
#include "net/headers.h"

namespace zelvik::providers::openaicompat {

struct ChatJob {
  Context ctx;
  std::string providerName;
  std::string url;
  net::ExtraHeaders headers;
  Json body;
  std::string model;
  net::Client client;  // the non-streaming answer uses the adapter's time limit
};

// Reads the event stream, sending text as it arrives and the assembled tool calls with
// the final chunk.
void RunStreamingWorker(const ChatJob& job, const ChunkSender& out);

// Posts once and sends the whole answer as one final chunk.
void RunSingleAnswerWorker(const ChatJob& job, const ChunkSender& out);

// "provider %s routed model %q to %q"
Error RoutedModelError(const std::string& providerName, const std::string& requested, const std::string& served);

}  // namespace zelvik::providers::openaicompat
