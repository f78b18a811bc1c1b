/*
 * Serves canned answers without any network. BuildResponse picks a reply from keywords in the
 * user's text. Chat takes the newest user message, splits the reply into words, and streams them
 * from a pool worker, pausing WordDelay before each word. The worker stops as soon as the context
 * ends or a send is not accepted.
 */
#include "providers/mock/mock.h"

#include "core/task_pool.h"
#include "core/text.h"

namespace zelvik::providers::mock {

std::string BuildResponse(const std::string& input) {
  // Matching works on the trimmed, lowercased input, and the fallback reply echoes that same
  // lowered form back.
  auto lowered = text::ToLower(text::TrimSpace(input));
  // Greeting words are checked before version words, so text containing both gets the greeting.
  if (text::Contains(lowered, "привет") || text::Contains(lowered, "hello")) {
    return "Привет! Я Mock-провайдер zelvik. Работаю офлайн для тестирования. Что хотите проверить?";
  }
  if (text::Contains(lowered, "версия") || text::Contains(lowered, "version")) {
    return "zelvik v0.3.0 — Mock provider. Настоящие провайдеры: Cerebras, Devin, NVIDIA, OmniRoute.";
  }
  return "Получил: «" + lowered +
         "». Это Mock-провайдер — реальные ответы появятся после подключения Cerebras или Devin.";
}

Result<std::vector<Model>> Provider::ListModels(const Context&) {
  return std::vector<Model>{
      {"mock-fast", "Mock Fast", 4096, "Ultra-fast mock"},
      {"mock-smart", "Mock Smart", 16384, "Smarter mock"},
  };
}

Result<ChunkReceiver> Provider::Chat(const Context& ctx, const ChatRequest& request) {
  std::string input;
  // Takes the newest user message even when it is blank. No user message at all leaves the input
  // empty, which falls through to the echo reply.
  for (auto it = request.Messages.rbegin(); it != request.Messages.rend(); ++it) {
    if (it->Role == "user") {
      input = it->Content;
      break;
    }
  }
  // Splitting into fields also collapses any runs of spaces in the canned text, since words are
  // rejoined with single spaces.
  auto words = text::Fields(BuildResponse(input));
  auto [sender, receiver] = MakeChunkChannel(0);
  // The worker owns the sender: leaving the function on any path closes the channel.
  TaskPool::Shared().Submit([ctx, sender = std::move(sender), words = std::move(words)]() mutable {
    for (std::size_t i = 0; i < words.size(); ++i) {
      // SleepFor returning false means the context ended; the worker returns at once, and leaving
      // closes the channel without a Done chunk.
      if (!ctx.SleepFor(WordDelay)) return;
      ChatChunk chunk;
      // Only the final word lacks the trailing space, and only its chunk sets Done.
      bool last = i + 1 == words.size();
      chunk.Delta = last ? words[i] : words[i] + " ";
      chunk.Done = last;
      if (sender.Send(ctx, std::move(chunk)) != SendResult::Sent) return;
    }
  });
  return receiver;
}

}  // namespace zelvik::providers::mock
