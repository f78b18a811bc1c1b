// The background half of Chat: reads the messages event stream into chunks, with one
// retry when a gateway fails before any text was shown. It holds copies of all it uses,
// so the adapter may go away while it runs.
#pragma once

#include <chrono>
#include <string>

#include "contract/provider.h"
#include "core/context.h"
#include "core/json.h"
#include "net/headers.h"

namespace zelvik::providers::anthropiccompat {

inline constexpr std::chrono::milliseconds kRetryDelay{1200};

struct ChatJob {
  Context ctx;
  std::string url;
  net::ExtraHeaders headers;
  Json body;
};

void RunChatWorker(const ChatJob& job, const ChunkSender& out);

}  // namespace zelvik::providers::anthropiccompat
