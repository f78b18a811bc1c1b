/*
 * Drives the offline mock provider through its public surface. collect starts a chat and drains
 * the returned receiver one chunk at a time, recording when each chunk arrived, until the channel
 * stops yielding values. The greeting test checks how the answer is split into words, the Done
 * flag on the last word and the pacing by Provider::WordDelay. The table test calls BuildResponse
 * directly, without streaming. The remaining tests cover cancellation through the context and the
 * fixed model list and identity.
 */
#include "providers/mock/mock.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace zelvik::providers::mock {
namespace {

using namespace std::chrono_literals;

// Holds what one chat streamed. chunks and arrivals stay index-aligned: arrivals[i] is the clock
// reading taken right after chunks[i] was received.
struct Answer {
  std::vector<ChatChunk> chunks;
  std::vector<Clock::time_point> arrivals;
  // Concatenates the Delta of every chunk in arrival order. Each non-final word carries its own
  // trailing space, so the result is the full answer text.
  std::string Text() const {
    std::string s;
    for (const auto& c : chunks) s += c.Delta;
    return s;
  }
};

// Only the final user message carries userText; the earlier user/assistant pair is filler history.
Answer collect(Provider& p, const std::string& userText) {
  ChatRequest req;
  req.Model = "mock-fast";
  req.Messages = {{"user", "earlier", "", {}}, {"assistant", "reply", "", {}}, {"user", userText, "", {}}};
  auto started = p.Chat(Context::Background(), req);
  EXPECT_TRUE(started.ok());
  Answer a;
  // Each receive waits at most 5 s. A stalled worker therefore shows up as a non-Closed status and
  // a failed expectation instead of a hung test.
  for (;;) {
    auto got = started.value().ReceiveFor(Context::Background(), 5s);
    if (got.status != ReceiveStatus::Value) {
      EXPECT_EQ(got.status, ReceiveStatus::Closed);
      break;
    }
    a.chunks.push_back(*got.value);
    a.arrivals.push_back(Clock::now());
  }
  return a;
}

TEST(Mock, GreetingArrivesWordByWordWithTheLastFlaggedDone) {
  Provider p;
  auto start = Clock::now();
  auto a = collect(p, "Hello there");
  const std::string greeting =
      "Привет! Я Mock-провайдер zelvik. Работаю офлайн для тестирования. Что хотите проверить?";
  EXPECT_EQ(a.Text(), greeting);
  // The chunk count must equal the whitespace-separated field count of the greeting, so each chunk
  // is exactly one word.
  ASSERT_EQ(a.chunks.size(), text::Fields(greeting).size());
  // Every chunk except the last keeps its trailing space and is not Done. The i + 1 bound also
  // keeps the loop from running on a one-chunk answer.
  for (std::size_t i = 0; i + 1 < a.chunks.size(); ++i) {
    EXPECT_FALSE(a.chunks[i].Done);
    EXPECT_TRUE(a.chunks[i].Delta.ends_with(" "));
  }
  EXPECT_TRUE(a.chunks.back().Done);
  EXPECT_EQ(a.chunks.back().Delta, "проверить?");
  // Words are paced at 40 ms: the whole answer takes at least words × 40 ms.
  EXPECT_GE(a.arrivals.back() - start, Provider::WordDelay * a.chunks.size() - 5ms);
}

// The first case is matched despite being upper case and ending in punctuation. The padded,
// mixed-case input comes back quoted trimmed and lower-cased. Empty input is still quoted, as an
// empty pair of marks.
TEST(Mock, AnswerTable) {
  struct Case {
    std::string input, want;
  } cases[] = {
      {"ВЕРСИЯ?", "zelvik v0.3.0 — Mock provider. Настоящие провайдеры: Cerebras, Devin, NVIDIA, OmniRoute."},
      {"  Тест  ",
       "Получил: «тест». Это Mock-провайдер — реальные ответы появятся после подключения Cerebras или Devin."},
      {"", "Получил: «». Это Mock-провайдер — реальные ответы появятся после подключения Cerebras или Devin."},
  };
  // Streaming c.input into the failure message makes a failing row name its own input.
  for (const auto& c : cases) EXPECT_EQ(BuildResponse(c.input), c.want) << c.input;
}

TEST(Mock, CancelStopsTheWorkerAndClosesTheChannel) {
  Provider p;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  ChatRequest req;
  req.Messages = {{"user", "hello", "", {}}};
  auto started = p.Chat(ctx, req);
  ASSERT_TRUE(started.ok());
  // Waiting for the first value makes sure the worker is already streaming when cancel() runs.
  auto first = started.value().ReceiveFor(Context::Background(), 5s);
  ASSERT_EQ(first.status, ReceiveStatus::Value);
  cancel();
  // The worker stops (at most a word already in hand-over may still arrive) and closes.
  int late = 0;
  for (;;) {
    auto next = started.value().ReceiveFor(Context::Background(), 5s);
    if (next.status != ReceiveStatus::Value) {
      EXPECT_EQ(next.status, ReceiveStatus::Closed);
      break;
    }
    ++late;
  }
  // More than one late chunk would mean the worker kept producing words after the cancel.
  EXPECT_LE(late, 1);
}

// CheckHealth returns an empty Error, which tests false; here that means healthy. ListModels
// returns exactly two entries, with mock-fast first and the second having a 16384-token window.
TEST(Mock, ModelsAndIdentity) {
  Provider p;
  auto models = p.ListModels(Context::Background());
  ASSERT_TRUE(models.ok());
  ASSERT_EQ(models.value().size(), 2u);
  EXPECT_EQ(models.value()[0].ID, "mock-fast");
  EXPECT_EQ(models.value()[1].ContextWindow, 16384);
  EXPECT_EQ(p.Name(), "Mock (offline)");
  EXPECT_FALSE(p.RequiresKey());
  EXPECT_FALSE(p.CheckHealth(Context::Background()));
}

}  // namespace
}  // namespace zelvik::providers::mock
