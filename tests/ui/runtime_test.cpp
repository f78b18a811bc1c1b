// The runtime with a small model: commands, batches, sequences, timers and quit, both
// through the headless driver and through the real loop.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "core/channel.h"
#include "ui/runtime/headless.h"
#include "ui/runtime/loop.h"

namespace zelvik::ui {
namespace {

using namespace std::chrono_literals;

struct LoadedMsg {
  int value;
};
struct TickedMsg {
  int n;
};

// Counts loads and ticks; "l" loads two values in a batch, "t" starts a 100 ms timer
// that re-arms itself three times, "s" runs a sequence, "q" quits.
class CounterModel : public Model {
 public:
  Cmd Init() override {
    return [] { return LoadedMsg{1}; };
  }
  Cmd Update(const Msg& msg) override {
    if (auto* k = msg.As<KeyMsg>()) {
      if (k->name == "l") return Batch([] { return LoadedMsg{10}; }, [] { return LoadedMsg{100}; });
      if (k->name == "t") return Tick(0);
      if (k->name == "s")
        return Cmd::Sequence({[] { return LoadedMsg{1000}; }, Cmd::Tick(20ms, [](auto) { return Msg(TickedMsg{99}); }),
                              [] { return LoadedMsg{2000}; }});
      if (k->name == "q") return Cmd::Quit();
      if (k->name == "x") throw std::runtime_error("boom");
      return {};
    }
    if (auto* loaded = msg.As<LoadedMsg>()) {
      total += loaded->value;
      order.push_back(loaded->value);
    }
    if (auto* t = msg.As<TickedMsg>()) {
      order.push_back(-t->n);
      if (t->n < 3 && t->n != 99) return Tick(t->n + 1);
    }
    return {};
  }
  std::string View() const override { return "total " + std::to_string(total); }

  Cmd Tick(int n) {
    return Cmd::Tick(100ms, [n](TickClock::time_point) { return Msg(TickedMsg{n}); });
  }

  int total = 0;
  std::vector<int> order;
};

TEST(Headless, RunsCommandsBatchesTimersAndQuit) {
  CounterModel m;
  Headless h(m);
  h.Start();
  EXPECT_TRUE(h.HasPendingTasks());
  EXPECT_EQ(h.RunTasks(), 1);
  EXPECT_EQ(h.Plain(), "total 1");
  h.Key("l");
  EXPECT_EQ(h.RunTasks(), 2);
  EXPECT_EQ(m.total, 111);

  h.Key("t");
  EXPECT_EQ(h.PendingTicks(), 1u);
  EXPECT_EQ(h.Advance(99ms), 0);  // not due yet
  EXPECT_EQ(h.Advance(1ms), 1);
  EXPECT_EQ(h.Advance(1s), 3);  // re-armed ticks fire in virtual time
  EXPECT_EQ(h.PendingTicks(), 0u);
  EXPECT_EQ(m.order, (std::vector<int>{1, 10, 100, 0, -1, -2, -3}));

  // A sequence: the step after the tick waits for it.
  h.Key("s");
  EXPECT_EQ(h.RunTasks(), 1);
  EXPECT_EQ(m.order.back(), 1000);
  EXPECT_EQ(h.Advance(20ms), 2);
  EXPECT_EQ(std::vector<int>(m.order.end() - 2, m.order.end()), (std::vector<int>{-99, 2000}));

  h.Key("q");
  EXPECT_TRUE(h.Quitted());
  h.Key("l");
  EXPECT_EQ(h.RunTasks(), 0);  // nothing runs after quit
}

TEST(Headless, CollectsCommandsWithoutRunningThem) {
  CounterModel m;
  Headless h(m);
  h.Start();
  h.Key("l");
  auto cmds = h.TakePending();
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(m.total, 0);
  EXPECT_TRUE(cmds[1].RunTask().Is<LoadedMsg>());
  EXPECT_EQ(MakeKey("ж").kind, KeyKind::Runes);
  EXPECT_EQ(MakeKey("ctrl+c").kind, KeyKind::Special);
  EXPECT_EQ(MakeKey("alt+b").text, "b");
}

// A loop on a memory sink, run on its own thread.
struct RunningLoop {
  explicit RunningLoop(Model& m, int fps = 60)
      : loop(
            m,
            [this](const std::string& v) {
              std::lock_guard lock(mutex);
              frames.push_back(v);
            },
            Loop::Options{fps}) {
    thread = std::thread([this] { result = loop.Run(); });
  }
  ~RunningLoop() {
    loop.Quit();
    if (thread.joinable()) thread.join();
  }
  void Join() { thread.join(); }
  std::string LastFrame() {
    std::lock_guard lock(mutex);
    return frames.empty() ? "" : frames.back();
  }
  bool WaitForFrame(const std::string& want, std::chrono::seconds limit = 10s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (LastFrame() == want) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  std::mutex mutex;
  std::vector<std::string> frames;
  Loop loop;
  Error result;
  std::thread thread;
};

TEST(Loop, DeliversCommandResultsTimersAndQuits) {
  CounterModel m;
  RunningLoop r(m);
  ASSERT_TRUE(r.WaitForFrame("total 1"));
  r.loop.Send(MakeKey("l"));
  ASSERT_TRUE(r.WaitForFrame("total 111"));
  r.loop.Send(MakeKey("s"));
  ASSERT_TRUE(r.WaitForFrame("total 3111"));
  r.loop.Send(MakeKey("t"));
  r.loop.Send(MakeKey("q"));
  r.Join();
  EXPECT_TRUE(r.result.ok());
  // The sequence kept its order: 1000, the tick, then 2000.
  std::vector<int> tail(m.order.end() - 3, m.order.end());
  EXPECT_EQ(tail, (std::vector<int>{1000, -99, 2000}));
}

// A model whose command blocks on a channel for as long as the test wants: other
// commands and timers must go on meanwhile.
class BlockingModel : public Model {
 public:
  explicit BlockingModel(Receiver<int> rx) : rx_(std::move(rx)) {}
  Cmd Init() override {
    std::vector<Cmd> cmds;
    cmds.reserve(40);
    for (int i = 0; i < 40; ++i)
      cmds.push_back([rx = rx_] {
        auto r = rx.Receive();
        return LoadedMsg{r.value.value_or(-1)};
      });
    cmds.push_back(Cmd::Tick(10ms, [](auto) { return Msg(TickedMsg{1}); }));
    return Cmd::Batch(cmds);
  }
  Cmd Update(const Msg& msg) override {
    if (msg.Is<TickedMsg>()) ticked = true;
    if (auto* l = msg.As<LoadedMsg>()) received += l->value;
    if (msg.Is<KeyMsg>()) return [] { return LoadedMsg{1000}; };
    return {};
  }
  std::string View() const override { return std::to_string(received) + (ticked ? " ticked" : ""); }
  int received = 0;
  bool ticked = false;

 private:
  Receiver<int> rx_;
};

TEST(Loop, BlockedCommandsDoNotStarveOthers) {
  auto [tx, rx] = MakeChannel<int>(0);
  BlockingModel m(rx);
  RunningLoop r(m);
  r.loop.Send(MakeKey("a"));
  ASSERT_TRUE(r.WaitForFrame("1000 ticked"));
  Context ctx;
  for (int i = 0; i < 40; ++i) tx.Send(ctx, 1);
  ASSERT_TRUE(r.WaitForFrame("1040 ticked"));
}

// Many messages in a short time are drawn as few frames.
class EchoModel : public Model {
 public:
  Cmd Init() override { return {}; }
  Cmd Update(const Msg&) override {
    ++seen;
    return {};
  }
  std::string View() const override { return std::to_string(seen); }
  int seen = 0;
};

TEST(Loop, CoalescesBurstsIntoFewFrames) {
  EchoModel m;
  RunningLoop r(m, 20);
  for (int i = 0; i < 2000; ++i) r.loop.Send(MakeKey("a"));
  ASSERT_TRUE(r.WaitForFrame("2000"));
  std::lock_guard lock(r.mutex);
  // At 20 frames a second the burst cannot take more than a handful of frames.
  EXPECT_LT(r.frames.size(), 30u);
}

TEST(Loop, FailuresEndTheRunWithAnError) {
  CounterModel m;
  RunningLoop r(m);
  r.loop.Send(MakeKey("x"));
  r.Join();
  EXPECT_EQ(r.result.Message(), "update: boom");

  struct Thrower : Model {
    Cmd Init() override {
      return []() -> Msg { throw std::runtime_error("disk gone"); };
    }
    Cmd Update(const Msg&) override { return {}; }
    std::string View() const override { return ""; }
  } t;
  Loop loop(t, [](const std::string&) {});
  EXPECT_EQ(loop.Run().Message(), "command: disk gone");
}

}  // namespace
}  // namespace zelvik::ui
