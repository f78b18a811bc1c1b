// The doctor screen with probes given by the test: the screen while the checks run (keys
// answered, superseded and abandoned runs cancelled), the result lines, error texts and
// the fit in small terminals.
#include "screens/doctor/doctor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "screens/msgs.h"
#include "support/emitted.h"
#include "ui/runtime/headless.h"
#include "ui/style/layout.h"

namespace zelvik::screens::doctor {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using zelvik::testing::LastEmitted;

// The tasks inside a command (batches opened).
void collectTasks(const ui::Cmd& cmd, std::vector<ui::Cmd>& out) {
  if (cmd.GetKind() == ui::Cmd::Kind::Task) out.push_back(cmd);
  if (cmd.GetKind() == ui::Cmd::Kind::Batch || cmd.GetKind() == ui::Cmd::Kind::Sequence) {
    for (const auto& child : cmd.Children()) collectTasks(child, out);
  }
}

// Runs a screen's pending tasks on threads of their own, so a check that blocks does not
// block the test; their messages are collected for delivery by hand.
class TaskRunner {
 public:
  void Start(ui::Headless& h) {
    std::vector<ui::Cmd> tasks;
    for (const auto& cmd : h.TakePending()) collectTasks(cmd, tasks);
    for (auto& task : tasks) {
      threads_.emplace_back([this, task] {
        auto msg = task.RunTask();
        std::lock_guard lock(mutex_);
        messages_.push_back(msg);
      });
    }
  }
  // Waits for every started task and hands out their messages.
  std::vector<ui::Msg> Join() {
    for (auto& t : threads_) t.join();
    threads_.clear();
    std::lock_guard lock(mutex_);
    return std::exchange(messages_, {});
  }
  ~TaskRunner() { Join(); }

 private:
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::vector<ui::Msg> messages_;
};

// A probe that records its contexts and waits for them to end.
struct BlockingProbe {
  std::mutex mutex;
  std::vector<Context> contexts;
  Probe probe() {
    return [this](const Context& ctx) {
      {
        std::lock_guard lock(mutex);
        contexts.push_back(ctx);
      }
      ctx.Wait();
      return std::vector<checkResult>{{"groq", "Groq", true, 5ms, false, ""}};
    };
  }
  Context at(std::size_t i) {
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (contexts.size() > i) return contexts[i];
      }
      std::this_thread::sleep_for(1ms);
    }
  }
};

TEST(DoctorScreen, TheScreenAnswersWhileChecksRunAndCancelsWhatIsLeftBehind) {
  BlockingProbe blocking;
  Model model(blocking.probe(), "1.2.3", 100, 30, ScreenWelcome);
  ui::Headless h(model);
  h.Start();
  TaskRunner first;
  first.Start(h);
  auto run1 = blocking.at(0);
  EXPECT_EQ(model.State(), stateRunning);
  EXPECT_THAT(h.Plain(), HasSubstr("Диагностика — zelvik 1.2.3"));
  EXPECT_THAT(h.Plain(), HasSubstr("Проверяю провайдеров…"));
  EXPECT_THAT(h.Plain(), HasSubstr("r повторить · Esc назад"));

  // "r" starts a new run and cancels the one in flight, whose late answer is dropped.
  h.Key("r");
  EXPECT_TRUE(run1.Done());
  for (auto& msg : first.Join()) h.Send(msg);
  EXPECT_EQ(model.State(), stateRunning);
  EXPECT_TRUE(model.Results().empty());

  TaskRunner second;
  second.Start(h);
  auto run2 = blocking.at(1);
  EXPECT_FALSE(run2.Done());
  h.Key("esc");
  auto nav = LastEmitted<NavMsg>(h);
  ASSERT_TRUE(nav);
  EXPECT_EQ(nav->Screen, ScreenWelcome);
  EXPECT_TRUE(run2.Done()) << "leaving stops the checks";
  second.Join();
}

TEST(DoctorScreen, DestroyingTheScreenCancelsItsRun) {
  BlockingProbe blocking;
  TaskRunner runner;
  {
    Model model(blocking.probe(), "v", 100, 30, ScreenWelcome);
    ui::Headless h(model);
    h.Start();
    runner.Start(h);
    EXPECT_FALSE(blocking.at(0).Done());
  }
  EXPECT_TRUE(blocking.at(0).Done());
  runner.Join();
}

TEST(DoctorScreen, ResultLinesInRegistryOrder) {
  std::string longError(100, 'e');
  Probe probe = [&](const Context&) {
    return std::vector<checkResult>{
        {"nvidia", "NVIDIA NIM", true, 1600ms, false, ""},
        {"groq", "Groq", false, 10000ms, false, longError},
        {"mine", "My Service", true, 42ms, true, ""},
        {"bad", "Bad \x1b[31mName", false, 3ms, true, "dial: \x1b]52;c;eA==\x07refused"},
    };
  };
  Model model(probe, "v", 160, 40, ScreenWelcome);
  ui::Headless h(model);
  h.Start();
  h.RunTasks();
  ASSERT_EQ(model.State(), stateDone);
  auto plain = h.Plain();
  auto line = [](const char* mark, std::string name, const std::string& rest) {
    name.resize(24, ' ');
    return std::string(mark) + "  " + name + "  " + rest;
  };
  EXPECT_THAT(plain, HasSubstr(line("✓", "NVIDIA NIM", "1600ms")));
  EXPECT_THAT(plain, HasSubstr(line("✗", "Groq", std::string(60, 'e') + "…")));
  EXPECT_THAT(plain, Not(HasSubstr(std::string(61, 'e'))));
  EXPECT_THAT(plain, HasSubstr(line("✓", "My Service", "42ms  custom ")));
  EXPECT_THAT(plain, HasSubstr(line("✗", "Bad Name", "dial: refused  custom ")));
  EXPECT_LT(plain.find("NVIDIA"), plain.find("Groq"));
  EXPECT_LT(plain.find("Groq"), plain.find("My Service"));
  EXPECT_EQ(h.View().find("\x1b]52"), std::string::npos);
  // The animation stops once the results are in.
  h.Advance(2s);
  EXPECT_EQ(h.PendingTicks(), 0u);
}

TEST(DoctorScreen, NoProvidersAndNoProbe) {
  for (const Probe& probe : {Probe([](const Context&) { return std::vector<checkResult>{}; }), Probe()}) {
    Model model(probe, "v", 100, 30, ScreenWelcome);
    ui::Headless h(model);
    h.Start();
    h.RunTasks();
    EXPECT_THAT(h.Plain(), HasSubstr("(нет провайдеров для проверки)"));
  }
}

TEST(DoctorScreen, ErrorTexts) {
  std::string cyrillic;
  for (int i = 0; i < 50; ++i) cyrillic += "ы";  // 100 bytes
  struct Case {
    std::string in, out;
  };
  for (const auto& c : std::vector<Case>{
           {std::string(60, 'x'), std::string(60, 'x')},
           {std::string(61, 'x'), std::string(60, 'x') + "…"},
           {cyrillic, cyrillic.substr(0, 60) + "…"},
           {"a\x1b[31mb\nc", "ab c"},
       }) {
    EXPECT_EQ(shortError(c.in), c.out) << c.in;
  }
}

TEST(DoctorScreen, FitsTheTerminal) {
  std::vector<checkResult> many;
  many.reserve(30);
  for (int i = 0; i < 30; ++i) {
    many.push_back(
        {"p" + std::to_string(i), "Provider " + std::to_string(i), i % 2 == 0, 10ms, i % 3 == 0, std::string(90, 'z')});
  }
  for (auto [w, hgt] : std::vector<std::pair<int, int>>{{80, 24}, {200, 60}}) {
    Model model([&](const Context&) { return many; }, "v", w, hgt, ScreenWelcome);
    ui::Headless h(model);
    h.Start();
    h.RunTasks();
    EXPECT_LE(ui::Width(h.View()), w);
    EXPECT_LE(ui::Height(h.View()), hgt);
    EXPECT_THAT(h.Plain(), HasSubstr("Provider 0"));
    // The footer is never what is cut: the list says how many it left out instead.
    EXPECT_THAT(h.Plain(), HasSubstr("r повторить · Esc назад"));
    if (hgt < 40) {
      EXPECT_THAT(h.Plain(), HasSubstr("… ещё"));
    }
  }
}

}  // namespace
}  // namespace zelvik::screens::doctor
