// The preset providers against a fake OpenAI-style service on loopback.
#include <gtest/gtest.h>

#include "core/text.h"
#include "net/status_error.h"

#include "providers/agentrouter/agentrouter.h"
#include "providers/groq/groq.h"
#include "providers/nvidia/nvidia.h"
#include "providers/omniroute/omniroute.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace zelvik::providers {
namespace {

using zelvik::testing::LoopbackServer;

const char* kModels =
    R"({"object":"list","data":[{"id":"glm-5.1","object":"model"},{"id":"whisper-large","object":"model","type":"audio"}]})";

TEST(Presets, OmniRouteSendsAStoredKeyAndNamesItsAddress) {
  LoopbackServer server;
  server.Get("/v1/models",
             [](const httplib::Request&, httplib::Response& res) { res.set_content(kModels, "application/json"); });
  auto p = omniroute::New(server.URL() + "/", "omni-key");
  EXPECT_FALSE(p->RequiresKey());
  EXPECT_EQ(p->Name(), "OmniRoute (" + server.URL() + ")");
  EXPECT_EQ(p->GetKind(), KindLocalProxy);
  ASSERT_FALSE(p->CheckHealth(Context::Background()));
  ASSERT_FALSE(server.Requests().empty());
  EXPECT_EQ(server.Requests().back().Header("Authorization"), "Bearer omni-key");

  zelvik::testing::TempHome home;
  home.env().Set("ZELVIK_OMNIROUTE_URL", std::nullopt);
  EXPECT_EQ(omniroute::New("", "")->Name(), "OmniRoute (http://localhost:20128)");
}

TEST(Presets, BaseAddressesAreSettingsWithEnvironmentOverrides) {
  LoopbackServer server;
  server.Get("/custom/v1/models",
             [](const httplib::Request&, httplib::Response& res) { res.set_content(kModels, "application/json"); });
  zelvik::testing::TempHome home;
  home.env().Set("ZELVIK_NVIDIA_URL", server.URL() + "/custom/v1/");
  auto p = nvidia::New("nv-key");
  auto models = p->ListModels(Context::Background());
  ASSERT_TRUE(models.ok()) << models.error().Message();
  EXPECT_EQ(server.Requests().back().path, "/custom/v1/models");
  EXPECT_EQ(server.Requests().back().Header("Authorization"), "Bearer nv-key");
}

TEST(Presets, GroqReportsAnEmptyListAndPrefixesFailures) {
  LoopbackServer server;
  bool empty = true;
  server.Get("/openai/v1/models", [&](const httplib::Request&, httplib::Response& res) {
    if (empty) {
      res.set_content(R"({"object":"list","data":[]})", "application/json");
    } else {
      res.status = 401;
      res.set_content(R"({"error":{"message":"Invalid API Key"}})", "application/json");
    }
  });
  zelvik::testing::TempHome home;
  home.env().Set("ZELVIK_GROQ_URL", server.URL() + "/openai/v1");
  auto p = groq::New("gsk");
  auto none = p->ListModels(Context::Background());
  EXPECT_EQ(none.error().Message(), "Список моделей пуст (возможно, ключ недействителен или нет доступа к моделям)");
  empty = false;
  auto failed = p->ListModels(Context::Background());
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().Message().starts_with("Не удалось загрузить модели Groq: ")) << failed.error().Message();
}

// An AgentRouter-like service: the model listing refuses keys, chat decides per model.
class AgentRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home.env().Set("ZELVIK_AGENTROUTER_URL", server.URL() + "/v1");
    server.Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
      res.status = 401;
      res.set_content(R"({"error":{"message":"invalid or expired api key"}})", "application/json");
    });
    server.Post("/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
      if (!refusal.empty()) {
        res.status = 401;
        res.set_content(refusal, "application/json");
        return;
      }
      auto model = nlohmann::json::parse(req.body).value("model", "");
      auto it = preflight.find(model);
      int status = it == preflight.end() ? 404 : it->second;
      res.status = status;
      if (status == 200) {
        res.set_content(R"({"id":"x","object":"chat.completion","model":")" + model + R"(","choices":[]})",
                        "application/json");
      } else {
        res.set_content(R"({"error":{"message":"no"}})", "application/json");
      }
    });
  }

  LoopbackServer server;
  zelvik::testing::TempHome home;
  std::map<std::string, int> preflight;
  std::string refusal;  // when set, every chat request is refused with this body
};

TEST_F(AgentRouterTest, KeyRefusedByListingButAcceptedByPreflightIsValid) {
  preflight = {{"deepseek-v3.2", 401}, {"glm-5.1", 200}};
  auto p = agentrouter::New(" stored ");
  EXPECT_FALSE(p->ValidateKey(Context::Background(), "candidate"));
  // The candidate was used for the checks; the client identification went with every request.
  for (const auto& r : server.Requests()) {
    EXPECT_EQ(r.Header("Authorization"), "Bearer candidate") << r.path;
    EXPECT_EQ(r.Header("Originator"), "codex_cli_rs");
    EXPECT_EQ(r.Header("Version"), "0.101.0");
    EXPECT_EQ(r.Header("User-Agent"), "codex_cli_rs/0.101.0 (Mac OS 26.0.1; arm64) Apple_Terminal/464");
    EXPECT_EQ(r.HeaderCount("User-Agent"), 1u);
  }
  // The health check forgives the listing the same way, with the stored (trimmed) key.
  EXPECT_FALSE(p->CheckHealth(Context::Background()));
  EXPECT_EQ(server.Requests().back().Header("Authorization"), "Bearer stored");
}

TEST_F(AgentRouterTest, NotFoundEverywhereStillMeansTheKeyWorks) {
  preflight = {};  // every model answers 404
  auto p = agentrouter::New("k");
  EXPECT_FALSE(p->ValidateKey(Context::Background(), "k"));
}

TEST_F(AgentRouterTest, AuthFailuresEverywhereRejectTheKey) {
  for (const auto& m : agentrouter::keyAcceptanceModels()) preflight[m] = 401;
  auto p = agentrouter::New("k");
  auto err = p->ValidateKey(Context::Background(), "bad");
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("401"), std::string::npos) << err.Message();
}

TEST(AgentRouter, UnauthorizedClientIsReworded) {
  auto refused =
      Wrap(net::FriendlyHTTPError(403, R"({"error":{"message":"Unauthorized_Client: Codex only"}})"), "http do");
  auto err = agentrouter::wrapErr(refused);
  ASSERT_NE(err.As<UnauthorizedClientError>(), nullptr);
  EXPECT_EQ(err.Message(),
            "AgentRouter: server rejected this client type (unauthorized_client). This is NOT an API key issue. The "
            "server does not accept this connection type. Details: " +
                text::ToLower(refused.Message()));
  EXPECT_FALSE(agentrouter::wrapErr(Error()));
  EXPECT_EQ(agentrouter::wrapErr(Error::New("timeout")).Message(), "timeout");
  // Classified by the HTTP status and the service's own message, never by an error's wording.
  EXPECT_EQ(agentrouter::wrapErr(Error::New("unauthorized_client")).Message(), "unauthorized_client");
  EXPECT_TRUE(agentrouter::isAuthLikeErr(Wrap(net::FriendlyHTTPError(401, ""), "http do")));
  EXPECT_TRUE(agentrouter::isAuthLikeErr(net::FriendlyHTTPError(400, R"({"message":"Invalid API key given"})")));
  EXPECT_FALSE(agentrouter::isAuthLikeErr(net::FriendlyHTTPError(404, R"({"message":"model x was not found"})")));
  EXPECT_FALSE(agentrouter::isAuthLikeErr(Error::New("HTTP 401 invalid api key")));
}

TEST_F(AgentRouterTest, ChatErrorsAreRewordedOnTheWay) {
  refusal = R"({"error":{"message":"unauthorized client"}})";
  auto p = agentrouter::New("k");
  ChatRequest request;
  request.Model = "glm-5.1";
  request.Stream = true;
  request.Messages = {{"user", "hi", "", {}}};
  auto started = p->Chat(Context::Background(), request);
  ASSERT_TRUE(started.ok());
  Error seen;
  for (;;) {
    auto got = started.value().ReceiveFor(Context::Background(), std::chrono::seconds(10));
    if (got.status != ReceiveStatus::Value) break;
    if (got.value->Err) seen = got.value->Err;
  }
  ASSERT_TRUE(seen);
  EXPECT_NE(seen.As<UnauthorizedClientError>(), nullptr) << seen.Message();
}

}  // namespace
}  // namespace zelvik::providers
