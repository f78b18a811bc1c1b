/*
 * Tests the provider registry and the chunk channel. Re-registering an ID keeps its first position
 * but swaps in the new provider. Visible(false) leaves out hidden-beta IDs. Custom registrations
 * are marked. A replaced default registry stays alive for whoever still holds it.
 */
#include "contract/registry.h"

#include <gtest/gtest.h>

#include "support/stub_provider.h"

namespace zelvik::providers {
namespace {

using zelvik::testing::StubProvider;

// Collects provider IDs in the order the list holds them, so tests can compare order as well as
// membership.
std::vector<std::string> ids(const std::vector<ProviderPtr>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& p : list) out.push_back(p->ID());
  return out;
}

// "mock" and "dust" are hidden betas, so only "nvidia" shows when betas are off, and the
// re-registered "mock" keeps its first slot but takes the name "Mock 2".
TEST(Registry, ReplacingKeepsPlaceAndVisibleHidesBeta) {
  Registry r;
  r.Register(std::make_shared<StubProvider>("mock", "Mock"));
  r.Register(std::make_shared<StubProvider>("dust", "Dust"));
  r.Register(std::make_shared<StubProvider>("nvidia", "NVIDIA"));
  r.Register(std::make_shared<StubProvider>("mock", "Mock 2"));
  EXPECT_EQ(ids(r.All()), (std::vector<std::string>{"mock", "dust", "nvidia"}));
  EXPECT_EQ(r.Get("mock")->Name(), "Mock 2");
  EXPECT_EQ(ids(r.Visible(false)), (std::vector<std::string>{"nvidia"}));
  EXPECT_EQ(ids(r.Visible(true)), (std::vector<std::string>{"mock", "dust", "nvidia"}));
  EXPECT_EQ(r.Get("absent"), nullptr);
}

TEST(Registry, CustomMarks) {
  Registry r;
  r.Register(std::make_shared<StubProvider>("groq", "Groq"));
  r.RegisterCustom(std::make_shared<StubProvider>("my-llm", "Mine"));
  EXPECT_TRUE(r.IsCustom("my-llm"));
  EXPECT_FALSE(r.IsCustom("groq"));
  EXPECT_EQ(ids(r.All()), (std::vector<std::string>{"groq", "my-llm"}));
}

// Case and surrounding spaces are ignored, but the whole ID must match: "dusty" is not treated as
// "dust".
TEST(Registry, HiddenBetaIgnoresCaseAndSpace) {
  for (const char* id : {"dust", " Dust ", "CEREBRAS", "groq", "devin", "mock"}) EXPECT_TRUE(IsHiddenBeta(id)) << id;
  for (const char* id : {"nvidia", "agentrouter", "", "dusty"}) EXPECT_FALSE(IsHiddenBeta(id)) << id;
}

// Shared ownership keeps the first registry alive after its last named pointer is reset and the
// default is replaced.
TEST(Registry, ReplacedDefaultStaysUsableByItsHolders) {
  auto first = std::make_shared<Registry>();
  first->Register(std::make_shared<StubProvider>("nvidia", "NVIDIA"));
  SetDefaultRegistry(first);
  auto held = DefaultRegistry();
  auto provider = held->Get("nvidia");
  first.reset();
  SetDefaultRegistry(std::make_shared<Registry>());
  EXPECT_EQ(DefaultRegistry()->Get("nvidia"), nullptr);
  // The old registry and its provider are still alive for whoever held them.
  EXPECT_EQ(held->Get("nvidia")->Name(), "NVIDIA");
  EXPECT_EQ(provider->Name(), "NVIDIA");
}

// The sender is moved into the thread and destroyed when the thread ends without sending, so the
// receiver must see Closed within the five-second bound.
TEST(ChunkChannel, WorkerThatClosesWithoutAChunkEndsTheAnswer) {
  auto [tx, rx] = MakeChunkChannel(32);
  std::thread([tx = std::move(tx)] {}).join();  // the worker leaves without sending
  auto got = rx.ReceiveFor(Context::Background(), std::chrono::seconds(5));
  EXPECT_EQ(got.status, ReceiveStatus::Closed);
}

}  // namespace
}  // namespace zelvik::providers
