// The chat screen under a streaming answer: the cost of handling one chunk and drawing the
// next frame with an empty conversation and with 2,000 turns loaded; a 20,000-chunk answer
// sent as fast as a producer can; and the memory a 2,000-turn conversation takes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "contract/provider.h"
#include "screens/chat/chat.h"
#include "screens/msgs.h"
#include "ui/runtime/events.h"

namespace {

using namespace zelvik;
using screens::chat::chunkMsg;
using screens::chat::streamStartMsg;

// Answers every request with a channel that the benchmark feeds.
class FedProvider : public providers::Provider {
 public:
  std::optional<providers::ChunkSender> sender;
  Result<providers::ChunkReceiver> Chat(const Context&, const providers::ChatRequest&) override {
    auto [s, r] = providers::MakeChunkChannel(32);
    sender = s;
    return r;
  }
  Error CheckHealth(const Context&) override { return {}; }
  std::string ID() const override { return "fed"; }
  providers::Kind GetKind() const override { return providers::KindChat; }
  Result<std::vector<providers::Model>> ListModels(const Context&) override { return std::vector<providers::Model>{}; }
  std::string Name() const override { return "Fed"; }
  bool RequiresKey() const override { return false; }
  Error ValidateKey(const Context&, const std::string&) override { return {}; }
};

std::vector<providers::ChatMessage> conversation(int turns) {
  std::vector<providers::ChatMessage> msgs;
  for (int i = 0; i < turns; ++i) {
    if (i % 2 == 0) {
      msgs.push_back(
          {"user", "Question " + std::to_string(i) + ": how does the cache behave when the width changes?", "", {}});
    } else {
      msgs.push_back({"assistant",
                      "## Answer " + std::to_string(i) +
                          "\n\nThe **cache** keeps one rendering per turn and width.\n\n- first point\n- second "
                          "point with `code`\n\n```\nint x = 1;\n```\n",
                      "",
                      {}});
    }
  }
  return msgs;
}

// The first task of a command tree.
ui::Cmd firstTask(const ui::Cmd& cmd) {
  if (cmd.GetKind() == ui::Cmd::Kind::Task) return cmd;
  for (const auto& child : cmd.GetKind() == ui::Cmd::Kind::Batch ? cmd.Children() : std::vector<ui::Cmd>{}) {
    if (auto task = firstTask(child)) return task;
  }
  return {};
}

ui::KeyMsg key(const std::string& name, const std::string& text = "") {
  ui::KeyMsg k;
  k.kind = text.empty() ? ui::KeyKind::Special : ui::KeyKind::Runes;
  k.name = name;
  k.text = text;
  return k;
}

// Runs every task of a command tree and returns the stream-start message among them.
ui::Msg requestStarted(const ui::Cmd& cmd) {
  if (cmd.GetKind() == ui::Cmd::Kind::Task) {
    auto msg = cmd.RunTask();
    return msg.Is<streamStartMsg>() ? msg : ui::Msg();
  }
  if (cmd.GetKind() != ui::Cmd::Kind::Batch) return {};
  for (const auto& child : cmd.Children()) {
    if (auto msg = requestStarted(child)) return msg;
  }
  return {};
}

// A chat screen with `turns` loaded and an answer streaming; returns the stream's number.
unsigned startStream(screens::chat::Model& chat, int turns) {
  if (turns > 0) chat.LoadHistory(conversation(turns));
  chat.Update(key("q", "q"));
  auto started = requestStarted(chat.Update(key("enter")));
  chat.Update(started);
  return started.As<streamStartMsg>()->gen;
}

long residentKB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4;
}

void BM_ChunkAndFrame(benchmark::State& state) {
  auto provider = std::make_shared<FedProvider>();
  screens::chat::Model chat(provider, "m", "", 160, 50, screens::ScreenServicePicker);
  unsigned gen = startStream(chat, static_cast<int>(state.range(0)));
  providers::ChatChunk chunk;
  chunk.Delta = "word ";
  std::size_t frameBytes = 0;
  for (auto _ : state) {
    chat.Update(chunkMsg{chunk, gen});
    frameBytes += chat.View().size();
  }
  benchmark::DoNotOptimize(frameBytes);
  state.counters["turns"] = static_cast<double>(chat.Turns().size());
}
BENCHMARK(BM_ChunkAndFrame)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);

// 20,000 chunks sent by a producer thread as fast as the channel takes them, read one per
// loop turn as the screen does, with a frame drawn every 16 ms.
void BM_TwentyThousandChunks(benchmark::State& state) {
  constexpr int kChunks = 20000;
  for (auto _ : state) {
    auto provider = std::make_shared<FedProvider>();
    screens::chat::Model chat(provider, "m", "", 160, 50, screens::ScreenServicePicker);
    chat.Update(key("q", "q"));
    ui::Cmd read = firstTask(chat.Update(requestStarted(chat.Update(key("enter")))));
    std::thread producer([sender = *provider->sender]() {
      for (int i = 0; i < kChunks; ++i) {
        providers::ChatChunk c;
        c.Delta = "w" + std::to_string(i % 10) + (i % 40 == 39 ? "\n" : " ");
        c.Done = i + 1 == kChunks;
        sender.Send(Context::Background(), std::move(c));
      }
    });
    provider->sender.reset();
    auto lastFrame = std::chrono::steady_clock::now();
    int frames = 0;
    while (read) {
      auto next = chat.Update(read.RunTask());
      read = firstTask(next);
      if (std::chrono::steady_clock::now() - lastFrame >= std::chrono::milliseconds(16)) {
        benchmark::DoNotOptimize(chat.View());
        lastFrame = std::chrono::steady_clock::now();
        ++frames;
      }
      if (chat.Streaming() == false) break;
    }
    producer.join();
    benchmark::DoNotOptimize(chat.View());
    if (chat.History().back().Content.size() != static_cast<std::size_t>(kChunks) * 3 - 1) {
      state.SkipWithError("the answer is incomplete");
    }
    state.counters["frames"] = frames;
  }
}
BENCHMARK(BM_TwentyThousandChunks)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadTwoThousandTurns(benchmark::State& state) {
  auto msgs = conversation(2000);
  long before = residentKB();
  long grown = 0;
  for (auto _ : state) {
    auto provider = std::make_shared<FedProvider>();
    screens::chat::Model chat(provider, "m", "", 160, 50, screens::ScreenServicePicker);
    chat.LoadHistory(msgs);
    grown = residentKB() - before;
    benchmark::DoNotOptimize(chat.View());
  }
  state.counters["rss_growth_kB"] = static_cast<double>(grown);
}
BENCHMARK(BM_LoadTwoThousandTurns)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
