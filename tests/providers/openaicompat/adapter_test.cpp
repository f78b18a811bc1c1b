// Listing, health and key checks, and the preflight call of the OpenAI-style adapter.
#include "providers/openaicompat/adapter.h"

#include <gtest/gtest.h>

#include "net/status_error.h"
#include "support/loopback_server.h"

namespace zelvik::providers::openaicompat {
namespace {

using zelvik::testing::LoopbackServer;

// Four entries: llama-3 with no type, embed-1 typed embedding, gpt-4o typed chat, and a duplicate
// llama-3 with an empty type. Only embed-1 is dropped by the chat filter, so a missing or empty
// type counts as chat and duplicates are kept.
const char* kModels = R"({"object":"list","data":[)"
                      R"({"id":"llama-3","object":"model","created":1,"owned_by":"x"},)"
                      R"({"id":"embed-1","object":"model","type":"embedding"},)"
                      R"({"id":"gpt-4o","type":"chat"},)"
                      R"({"id":"llama-3","type":""}]})";

// Replies 401 with no body unless Authorization is exactly "Bearer " + goodKey. Tests can
// therefore tell from the outcome which key the adapter sent.
void ServeModels(LoopbackServer& server, const std::string& goodKey) {
  server.Get("/v1/models", [goodKey](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") != "Bearer " + goodKey) {
      res.status = 401;
      return;
    }
    res.set_content(kModels, "application/json");
  });
}

// Collects the IDs in order and also checks that each model's Name equals its ID, because the
// listing carries no separate display name.
std::vector<std::string> IDs(const std::vector<Model>& models) {
  std::vector<std::string> out;
  for (const auto& m : models) {
    out.push_back(m.ID);
    EXPECT_EQ(m.Name, m.ID);
  }
  return out;
}

TEST(OpenAIModels, ListsChatModelsInOrderUnlessAllAreWanted) {
  LoopbackServer server;
  ServeModels(server, "k");
  // ExtraHeaders holds a lower-case authorization with a stale value. Exactly one Authorization
  // header reaches the server and the listing succeeds, so the configured key wins and the extra
  // header name is matched without regard to case.
  Config config{.ID = "svc",
                .Name = "Svc",
                .BaseURL = server.URL() + "/v1",
                .APIKey = "k",
                .ExtraHeaders = {{"X-Team", "blue"}, {"authorization", "Bearer stale"}}};
  auto chatOnly = New(config)->ListModels(Context::Background());
  ASSERT_TRUE(chatOnly.ok()) << chatOnly.error().Message();
  EXPECT_EQ(IDs(chatOnly.value()), (std::vector<std::string>{"llama-3", "gpt-4o", "llama-3"}));
  auto sent = server.Requests().at(0);
  EXPECT_EQ(sent.Header("X-Team"), "blue");
  EXPECT_EQ(sent.HeaderCount("Authorization"), 1u);

  // A new adapter on the same server: with the flag set, embed-1 is kept in its original position.
  config.IncludeNonChatModels = true;
  auto all = New(config)->ListModels(Context::Background());
  EXPECT_EQ(IDs(all.value()), (std::vector<std::string>{"llama-3", "embed-1", "gpt-4o", "llama-3"}));
}

TEST(OpenAIModels, KeyChecksUseTheCandidateAndKeepTheStoredKey) {
  LoopbackServer server;
  ServeModels(server, "good");
  auto adapter = New(Config{.ID = "svc", .Name = "Svc", .BaseURL = server.URL() + "/v1", .APIKey = "stored"});

  // CheckHealth uses the stored key, which the server rejects. The bare 401 becomes this readable
  // message.
  EXPECT_EQ(adapter->CheckHealth(Context::Background()).Message(),
            "401 Unauthorized: invalid or expired API key. Check it in Настройки → API Keys");
  // An empty Error means the candidate key was accepted.
  EXPECT_FALSE(adapter->ValidateKey(Context::Background(), "good"));
  // A rejected candidate comes back as an HTTPStatusError whose Status field holds 401.
  Error bad = adapter->ValidateKey(Context::Background(), "wrong");
  ASSERT_NE(bad.As<net::HTTPStatusError>(), nullptr);
  EXPECT_EQ(bad.As<net::HTTPStatusError>()->Status, 401);
  // Neither validation replaced the stored key.
  EXPECT_EQ(adapter->authHeaders().at("Authorization"), "Bearer stored");

  adapter->SetKey("good");
  EXPECT_FALSE(adapter->CheckHealth(Context::Background()));

  // An empty key removes the Authorization header instead of sending a bare "Bearer".
  adapter->SetKey("");
  EXPECT_EQ(adapter->authHeaders().count("Authorization"), 0u);
}

TEST(OpenAIModels, UnreachableServiceIsAConnectionError) {
  int port = 0;
  {
    LoopbackServer gone;
    port = gone.Port();
  }
  auto adapter = New(Config{.ID = "svc", .Name = "Svc", .BaseURL = "http://127.0.0.1:" + std::to_string(port) + "/v1"});
  auto listed = adapter->ListModels(Context::Background());
  // The failure is classified as ConnectionRefused, and its message keeps the "http do: " prefix
  // of the transport call.
  EXPECT_TRUE(listed.error().Is(ErrorKind::ConnectionRefused)) << listed.error().Message();
  EXPECT_TRUE(listed.error().Message().starts_with("http do: "));
}

struct PreflightCase {
  int status;
  std::string body;
  // An empty want means PreflightModel is expected to return an empty Error.
  std::string want;  // empty = success
};

// Served names that differ only by a dated suffix, surrounding spaces or case all count as the
// requested model. A body with no decodable model, such as the HTML 500, passes. The routing check
// also applies on a 503. Statuses 402, 403, 404 and 429 get their own messages, with the body
// trimmed and appended when it is not empty.
TEST(OpenAIPreflight, DecidesByStatusAndServedModel) {
  const std::string bigBody = R"({"model":"other","pad":")" + std::string(5000, 'p') + R"("})";
  const std::vector<PreflightCase> cases = {
      {200, R"({"model":"gpt-4o-2024-08-06","choices":[]})", ""},
      {200, R"({"model":" GPT-4o "})", ""},
      {200, R"({"model":"llama-3.1-8b"})", R"(provider Svc routed model "gpt-4o" to "llama-3.1-8b" during preflight)"},
      {500, "<html>oops</html>", ""},
      {503, R"({"model":"other"})", R"(provider Svc routed model "gpt-4o" to "other" during preflight)"},
      {200, bigBody, ""},  // only 4096 bytes are read: no model can be decoded from them
      {402, R"({"error":"pay"})",
       R"(model gpt-4o is unavailable due to billing/credits on Svc (HTTP 402): {"error":"pay"})"},
      {403, "", "model gpt-4o is forbidden on Svc (HTTP 403)"},
      {404, "  not here \n", "model gpt-4o was not found on Svc (HTTP 404): not here"},
      {429, R"( {"error":"slow"} )", R"(model gpt-4o preflight failed on Svc (HTTP 429): {"error":"slow"})"},
  };
  // Each case gets a fresh server. The handler captures c by value, so it does not depend on the
  // loop variable.
  for (const auto& c : cases) {
    LoopbackServer server;
    server.Post("/v1/chat/completions", [c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    auto adapter = New(Config{.ID = "svc", .Name = "Svc", .BaseURL = server.URL() + "/v1", .APIKey = "k"});
    Error err = adapter->PreflightModel(Context::Background(), "gpt-4o");
    EXPECT_EQ(err.Message(), c.want) << "status " << c.status;
  }
}

// The expected body has its keys in alphabetical order: max_tokens 1, one user message "hi" and
// stream false.
TEST(OpenAIPreflight, SendsTheOneTokenRequest) {
  LoopbackServer server;
  server.Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"model":"m"})", "application/json");
  });
  auto adapter = New(Config{.ID = "svc",
                            .Name = "Svc",
                            .BaseURL = server.URL() + "/v1",
                            .APIKey = "k",
                            .ExtraHeaders = {{"User-Agent", "custom"}}});
  ASSERT_FALSE(adapter->PreflightModel(Context::Background(), "m"));
  auto sent = server.Requests().at(0);
  EXPECT_EQ(sent.body, R"({"max_tokens":1,"messages":[{"content":"hi","role":"user"}],"model":"m","stream":false})");
  EXPECT_EQ(sent.Header("Content-Type"), "application/json");
  // A User-Agent given in ExtraHeaders reaches the server unchanged.
  EXPECT_EQ(sent.Header("User-Agent"), "custom");
  EXPECT_EQ(sent.Header("Authorization"), "Bearer k");

  int port = 0;
  {
    LoopbackServer gone;
    port = gone.Port();
  }
  // The dead port refuses the connection before any path is used, so the missing /v1 in this
  // BaseURL does not matter.
  auto offline = New(Config{.ID = "svc", .Name = "Svc", .BaseURL = "http://127.0.0.1:" + std::to_string(port)});
  Error err = offline->PreflightModel(Context::Background(), "m");
  // The transport failure is wrapped with the preflight prefix and keeps its ConnectionRefused
  // kind.
  EXPECT_TRUE(err.Message().starts_with("preflight request failed: ")) << err.Message();
  EXPECT_TRUE(err.Is(ErrorKind::ConnectionRefused));
}

}  // namespace
}  // namespace zelvik::providers::openaicompat
