/*
 * Runs RunAgentRouterE2E end to end over injected dependencies, with no network. The dependencies
 * are a secret lookup, a provider factory and a model lister. deps wires them to a shared fake
 * router, so the validate, list, preflight and chat steps all read test-controlled values. Each
 * test checks the returned status and the exact report written to an ostringstream. The fake also
 * records which model it was asked to preflight, which shows the catalog entry the run selected.
 */
#include "app/agentrouter_e2e.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/stub_provider.h"

namespace zelvik::app {
namespace {

using zelvik::testing::StubProvider;

// Adds ModelPreflight to the stub's scriptable chat. PreflightModel always succeeds and keeps the
// model name in preflighted.
class FakeRouter : public StubProvider, public providers::ModelPreflight {
 public:
  FakeRouter() : StubProvider("agentrouter", "AgentRouter") {}
  Error PreflightModel(const Context&, const std::string& model) override {
    preflighted = model;
    return {};
  }
  std::string preflighted;
};

AgentRouterE2EDeps deps(std::shared_ptr<FakeRouter> router, std::vector<std::string> models) {
  AgentRouterE2EDeps d;
  // The stored secret has spaces and a newline around it. The factory's EXPECT_EQ on "sk-test"
  // therefore requires the run to trim the key before building the provider. Any other key name
  // gets a NotFound error.
  d.getSecret = [](const std::string& key) -> Result<std::string> {
    if (key == "agentrouter") return std::string("  sk-test \n");
    return Error::New("not found", ErrorKind::NotFound);
  };
  // Every call returns the same shared router. Chat handlers assigned to it after deps() has been
  // built still take effect, and the second test relies on this.
  d.newProvider = [router = std::move(router)](const std::string& key) {
    EXPECT_EQ(key, "sk-test");
    return router;
  };
  // Each listed ID becomes a Model whose ID and name are both that ID, with the remaining fields
  // zero or empty. The order given is the catalog order the run sees.
  d.listInnerModels = [models = std::move(models)](const providers::ProviderPtr&,
                                                   const Context&) -> Result<std::vector<providers::Model>> {
    std::vector<providers::Model> out;
    out.reserve(models.size());
    for (const auto& id : models) out.push_back({id, id, 0, ""});
    return out;
  };
  return d;
}

TEST(AgentRouterE2E, AllStepsPass) {
  auto router = std::make_shared<FakeRouter>();
  // Requires a non-streaming request whose first message is the fixed probe text. The reply then
  // arrives as two chunks, and only the second is marked final.
  router->chat = [](const Context& ctx, const providers::ChatRequest& req) -> Result<providers::ChunkReceiver> {
    EXPECT_FALSE(req.Stream);
    EXPECT_EQ(req.Messages.at(0).Content, "Reply with exactly: ok");
    auto [tx, rx] = providers::MakeChunkChannel(4);
    // Joined, the chunks read " \"ok\"\n". The expected report shows the outer whitespace trimmed
    // and the reply printed inside quotes, with its own quotes escaped.
    tx.Send(ctx, providers::ChatChunk{" \"o", false, {}, {}, {}, {}});
    tx.Send(ctx, providers::ChatChunk{"k\"\n", true, {}, {}, {}, {}});
    return rx;
  };
  std::ostringstream out;
  EXPECT_EQ(RunAgentRouterE2E(deps(router, {"zeta", "glm-4.6", "glm-5.1"}), out), 0);
  EXPECT_EQ(out.str(),
            "STEP validate key\nVALIDATE: OK\nSTEP list models\nLIST_MODELS: OK count=3\nMODEL: zeta\nMODEL: glm-4.6\n"
            "MODEL: glm-5.1\nSELECTED_MODEL: glm-5.1\nSTEP preflight\nPREFLIGHT: OK\nSTEP chat\n"
            "CHAT: OK response=\"\\\"ok\\\"\"\n");
  EXPECT_EQ(router->preflighted, "glm-5.1");
}

TEST(AgentRouterE2E, FailuresStopWithStatusOne) {
  auto router = std::make_shared<FakeRouter>();
  std::ostringstream empty;
  // An empty catalog fails at the listing step, so the run returns 1 before preflight or chat.
  EXPECT_EQ(RunAgentRouterE2E(deps(router, {}), empty), 1);
  EXPECT_TRUE(empty.str().ends_with("LIST_MODELS: FAIL: empty catalog\n"));

  router->chat = [](const Context& ctx, const providers::ChatRequest&) -> Result<providers::ChunkReceiver> {
    auto [tx, rx] = providers::MakeChunkChannel(4);
    tx.Send(ctx, providers::ChatChunk{"partial", false, {}, {}, {}, {}});
    // An error on the final chunk fails the chat step even though "partial" text already arrived.
    // The report prints that error's message.
    tx.Send(ctx, providers::ChatChunk{"", true, Error::New("boom"), {}, {}, {}});
    return rx;
  };
  std::ostringstream chatFail;
  EXPECT_EQ(RunAgentRouterE2E(deps(router, {"only"}), chatFail), 1);
  EXPECT_TRUE(
      chatFail.str().ends_with("SELECTED_MODEL: only\nSTEP preflight\nPREFLIGHT: OK\nSTEP chat\nCHAT: FAIL: boom\n"));

  auto noKey = deps(router, {"only"});
  // A key that is only whitespace counts as missing. The run fails at validation and prints only
  // that line, not even the STEP header.
  noKey.getSecret = [](const std::string&) -> Result<std::string> { return std::string("   "); };
  std::ostringstream missing;
  EXPECT_EQ(RunAgentRouterE2E(noKey, missing), 1);
  EXPECT_EQ(missing.str(), "VALIDATE: FAIL secret: agentrouter key not found\n");
}

}  // namespace
}  // namespace zelvik::app
