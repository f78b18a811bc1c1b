/*
 * Checks the doctor's diagnostics. diag::Probed picks the providers to check, consulting the
 * stored-key callback for hidden ones that take a key. diag::RunAll runs their health checks
 * concurrently under a per-provider deadline and an optional parent context, returning results in
 * registry order. Each result holds an OK flag, the latency, the full error and a shortened
 * console text. RunCLIDoctor prints those results, taken from the default registry, with a
 * summary. Stub providers with scripted health functions play services that succeed, fail, wait
 * out their deadline or ignore it.
 */
#include "app/diag.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include "app/cli.h"
#include "core/text.h"
#include "support/stub_provider.h"

namespace zelvik::app {
namespace {

using namespace std::chrono_literals;
using zelvik::testing::StubProvider;

// Builds 100 two-byte UTF-8 letters, 200 bytes in all. That is long enough to force truncation and
// shows whether it counts characters or bytes.
std::string hundredCyrillic() {
  std::string s;
  for (int i = 0; i < 100; ++i) s += "ы";
  return s;
}

// No key stored anywhere.
bool noKeys(const providers::ProviderPtr&) { return false; }

// Every provider a doctor would probe in `r` when no key is stored.
std::vector<providers::ProviderPtr> probed(const providers::Registry& r) { return diag::Probed(r, noKeys); }

// Reports that it needs a key. This is what makes a hidden provider eligible for the stored-key
// lookup in Probed.
class Keyed : public StubProvider {
 public:
  using StubProvider::StubProvider;
  bool RequiresKey() const override { return true; }
};

// The hidden mock provider is registered first and must be skipped. Of the three visible ones, one
// succeeds, one waits out its deadline and one fails with a long message.
std::shared_ptr<providers::Registry> sampleRegistry() {
  auto r = std::make_shared<providers::Registry>();
  auto ok = std::make_shared<StubProvider>("nvidia", "NVIDIA NIM");
  auto slow = std::make_shared<StubProvider>("omniroute", "OmniRoute (http://localhost:20128)");
  slow->health = [](const Context& ctx) {
    ctx.Wait();  // answers only when its deadline passes
    return ctx.Err();
  };
  auto failing = std::make_shared<StubProvider>("agentrouter", "AgentRouter");
  failing->health = [](const Context&) { return Error::New(hundredCyrillic()); };
  auto hidden = std::make_shared<StubProvider>("mock", "Mock (offline)");
  hidden->health = [](const Context&) { return Error::New("must not be probed"); };
  r->Register(hidden);
  r->Register(ok);
  r->Register(slow);
  r->Register(failing);
  return r;
}

TEST(Diag, ProbesVisibleProvidersInParallelInRegistryOrder) {
  auto registry = sampleRegistry();
  auto start = Clock::now();
  auto results = diag::RunAll(probed(*registry), 300ms);
  auto elapsed = Clock::now() - start;
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].ProviderID, "nvidia");
  EXPECT_TRUE(results[0].OK);
  EXPECT_EQ(results[1].ProviderID, "omniroute");
  EXPECT_FALSE(results[1].OK);
  EXPECT_EQ(results[1].ErrMsg, "context deadline exceeded");
  // The slow provider ran until its 300 ms deadline, so its latency is at least 250 ms.
  EXPECT_GE(results[1].Latency, 250ms);
  // ErrMsg keeps the first 80 letters, which are 160 bytes, and appends "...". Truncation
  // therefore counts characters, not bytes.
  EXPECT_EQ(results[2].ErrMsg, std::string(hundredCyrillic(), 0, 160) + "...");
  // All at once: the whole run takes about one deadline, not the sum.
  EXPECT_LT(elapsed, 2s);
}

// A hidden beta service the user has a key for is in use, so it is checked; without its
// key, or when it takes no key at all, it stays out like every hidden beta provider.
TEST(Diag, HiddenBetaProvidersAreProbedWhenTheirKeyIsStored) {
  providers::Registry r;
  r.Register(std::make_shared<StubProvider>("mock", "Mock (offline)"));
  r.Register(std::make_shared<Keyed>("devin", "Devin"));
  r.Register(std::make_shared<StubProvider>("nvidia", "NVIDIA NIM"));
  r.Register(std::make_shared<Keyed>("groq", "Groq Cloud"));
  std::vector<std::string> asked;
  auto devinKeyOnly = [&](const providers::ProviderPtr& p) {
    asked.push_back(p->ID());
    return p->ID() == "devin";
  };
  std::vector<std::string> ids;
  for (const auto& p : diag::Probed(r, devinKeyOnly)) ids.push_back(p->ID());
  EXPECT_EQ(ids, (std::vector<std::string>{"devin", "nvidia"}));
  // Only hidden providers that report RequiresKey are looked up. Mock takes no key and nvidia is
  // visible, so neither reaches the callback.
  EXPECT_EQ(asked, (std::vector<std::string>{"devin", "groq"})) << "only hidden services that take a key are looked up";
  // With no keys stored, only the visible nvidia is probed.
  EXPECT_EQ(diag::Probed(r, noKeys).size(), 1u);
}

TEST(Diag, AProviderThatIgnoresItsDeadlineDoesNotHoldTheDoctorUp) {
  providers::Registry r;
  auto stubborn = std::make_shared<StubProvider>("nvidia", "NVIDIA NIM");
  stubborn->health = [](const Context&) {
    // Sleeps 4 s and ignores its context. RunAll must return at the 100 ms deadline without
    // waiting for it, hence the bound of 3.5 s.
    std::this_thread::sleep_for(4s);
    return Error();
  };
  r.Register(stubborn);
  auto start = Clock::now();
  auto results = diag::RunAll(probed(r), 100ms);
  EXPECT_LT(Clock::now() - start, 3500ms);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].OK);
  EXPECT_EQ(results[0].ErrMsg, "context deadline exceeded");
}

TEST(Diag, CancellingTheCallerEndsTheRunWithoutWaitingForStragglers) {
  providers::Registry r;
  auto quick = std::make_shared<StubProvider>("nvidia", "NVIDIA NIM");
  std::promise<void> quickDone;
  quick->health = [&](const Context&) {
    quickDone.set_value();
    return Error();
  };
  auto waiting = std::make_shared<StubProvider>("omniroute", "OmniRoute");
  waiting->health = [](const Context& ctx) {
    ctx.Wait();
    return ctx.Err();
  };
  auto stubborn = std::make_shared<StubProvider>("agentrouter", "AgentRouter");
  std::promise<void> release;
  auto released = release.get_future().share();
  stubborn->health = [released](const Context&) {
    released.wait();  // ignores its context until the test lets it go
    return Error();
  };
  r.Register(quick);
  r.Register(waiting);
  r.Register(stubborn);
  // The parent is cancelled only after the quick probe has finished, so its success is recorded
  // first.
  auto [parent, cancel] = Context::WithCancel(Context::Background());
  std::thread canceller([&, cancel = cancel] {
    quickDone.get_future().wait();
    cancel();
  });
  // With a deadline of an hour, only the cancellation can end this run.
  auto results = diag::RunAll(probed(r), std::chrono::hours(1), parent);
  canceller.join();
  // The stubborn probe is released only after RunAll has already returned, which shows that the
  // run never waited for it.
  release.set_value();
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[0].OK);
  EXPECT_FALSE(results[1].OK);
  // The waiting probe returns its context's error, which has the Cancelled kind. The stubborn one
  // is reported as cancelled without having returned.
  EXPECT_TRUE(results[1].Err.Is(ErrorKind::Cancelled));
  EXPECT_FALSE(results[2].OK) << "the straggler is not waited for";
  EXPECT_EQ(results[2].ErrMsg, "context canceled");
}

TEST(Diag, TheWholeErrorIsKeptBesideTheConsoleText) {
  providers::Registry r;
  auto failing = std::make_shared<StubProvider>("agentrouter", "AgentRouter");
  failing->health = [](const Context&) { return Error::Wrap(Error::New(hundredCyrillic()), "http do"); };
  r.Register(failing);
  auto results = diag::RunAll(probed(r), 1s);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Err.Message(), "http do: " + hundredCyrillic());
  // Err keeps the full wrapped message, while ErrMsg is that message cut to 80 characters with
  // "...".
  EXPECT_EQ(results[0].ErrMsg, text::Truncate(results[0].Err.Message(), 80, "..."));
}

TEST(Diag, ConsoleDoctorLinesAndSummary) {
  auto registry = std::make_shared<providers::Registry>();
  auto ok = std::make_shared<StubProvider>("nvidia", "NVIDIA NIM");
  auto bad = std::make_shared<StubProvider>("kiro", "Киро");
  bad->health = [](const Context&) { return Error::New("нет ключа"); };
  registry->Register(ok);
  registry->Register(bad);
  // RunCLIDoctor reads the default registry, so each scenario below installs its own.
  providers::SetDefaultRegistry(registry);
  std::ostringstream out;
  EXPECT_EQ(RunCLIDoctor(out), 0);
  auto text = out.str();
  EXPECT_TRUE(text.starts_with(
      "zelvik doctor 0.9.42\nПроверяю провайдеров… (до 10 с на каждый)\n\n  [OK]  NVIDIA NIM                    "));
  // Names are padded to 28 characters, followed by two spaces. "Киро" is 4 letters but 8 bytes and
  // gets 24 spaces, so the padding counts characters. "NVIDIA NIM" gets 18 spaces plus the
  // separator.
  EXPECT_NE(text.find("ms\n  [!!]  Киро" + std::string(24, ' ') + "  нет ключа\n\nИтог: 1 доступно / 1 недоступно.\n"),
            std::string::npos)
      << text;

  auto allGood = std::make_shared<providers::Registry>();
  allGood->Register(ok);
  providers::SetDefaultRegistry(allGood);
  std::ostringstream out2;
  RunCLIDoctor(out2);
  // When every probed provider is reachable, the summary changes to the all-available wording.
  EXPECT_TRUE(out2.str().ends_with("ms\n\nИтог: все 1 провайдер(а) доступны.\n"));

  auto onlyHidden = std::make_shared<providers::Registry>();
  onlyHidden->Register(std::make_shared<StubProvider>("mock", "Mock (offline)"));
  providers::SetDefaultRegistry(onlyHidden);
  std::ostringstream out3;
  // With only hidden providers nothing is probed, yet the doctor still exits with 0. It prints a
  // hint to add a key in the TUI instead of a count.
  EXPECT_EQ(RunCLIDoctor(out3), 0);
  EXPECT_TRUE(
      out3.str().ends_with("\n\nНет зарегистрированных провайдеров.\nЗапустите TUI (zelvik) и добавьте API-ключ для "
                           "хотя бы одного провайдера.\n"));
}

}  // namespace
}  // namespace zelvik::app
