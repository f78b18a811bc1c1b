// Conversations with Dust agents against a loopback Dust server: agents as models, the
// first and later messages, the agent-message wait, the event stream with its reconnects
// and every event type, remote action approval.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "core/text.h"
#include "contract/answer_limit.h"
#include "providers/dust/dust.h"
#include "providers/dust/dust_fixture.h"
#include "support/loopback_server.h"

namespace zelvik::providers::dust {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::JSONReply;
using testing::Token;
using zelvik::testing::LoopbackServer;
using zelvik::testing::SSE;
using zelvik::testing::StreamPieces;

const std::string kConvs = "/api/v1/w/ws1/assistant/conversations";

std::string Event(const std::string& id, const Json& data) {
  return SSE(json::Dump(Json{{"eventId", id}, {"data", data}}));
}
Json Tokens(const std::string& text) {
  return {{"type", "generation_tokens"}, {"classification", "tokens"}, {"text", text}};
}
Json Success() { return {{"type", "agent_message_success"}}; }

std::vector<ChatChunk> Collect(const ChunkReceiver& rx) {
  std::vector<ChatChunk> chunks;
  for (;;) {
    auto got = rx.ReceiveFor(Context::Background(), 60s);
    if (got.status != ReceiveStatus::Value) break;
    chunks.push_back(std::move(*got.value));
  }
  return chunks;
}

std::string Deltas(const std::vector<ChatChunk>& chunks) {
  std::string text;
  for (const auto& c : chunks) text += c.Delta;
  return text;
}

class DustChatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store->Set(kAccessTokenEntry, token);
    store->Set(kRefreshTokenEntry, "r");
    store->Set(kWorkspaceEntry, "ws1");
    dust.Get("/api/v1/me", [this](const httplib::Request&, httplib::Response& res) {
      ++mes;
      JSONReply(res, {{"user", {{"username", "ann"}, {"email", "ann@example.com"}, {"fullName", "Ann Lee"}}}});
    });
  }
  std::shared_ptr<Provider> MakeProvider(std::chrono::milliseconds wait = 30s) {
    auto auth = std::make_shared<Auth>(
        testing::TestAuthConfig(store, "http://127.0.0.1:1", dust.URL(), dust.URL(), clock, opened));
    return std::make_shared<Provider>(Options{.auth = auth,
                                              .spawn = workers.spawner(),
                                              .reconnectPause = 1ms,
                                              .agentMessagePoll = 1ms,
                                              .agentMessageWait = wait});
  }
  // A conversation "c1" created for user message "u1" whose answer is agent message "a1".
  void CreatesConversation(bool agentMessageInAnswer) {
    dust.Post(kConvs, [agentMessageInAnswer](const httplib::Request&, httplib::Response& res) {
      Json content = Json::array({Json::array({{{"sId", "u1"}, {"type", "user_message"}}})});
      if (agentMessageInAnswer) {
        content.push_back(Json::array({{{"sId", "a1"}, {"type", "agent_message"}, {"parentMessageId", "u1"}}}));
      }
      JSONReply(res, {{"conversation", {{"sId", "c1"}, {"content", content}}}, {"message", {{"sId", "u1"}}}});
    });
  }
  void Events(const std::string& agentMsg, std::vector<std::string> pieces, bool cut = false) {
    dust.Get(kConvs + "/c1/messages/" + agentMsg + "/events",
             [pieces = std::move(pieces), cut](const httplib::Request&, httplib::Response& res) {
               StreamPieces(res, pieces, cut);
             });
  }
  ChatRequest Ask(const std::string& text, const std::string& agent = "agent-1") {
    return ChatRequest{.Model = agent, .Messages = {{.Role = "user", .Content = text}}, .Stream = true};
  }
  std::vector<ChatChunk> Run(Provider& provider, const ChatRequest& request) {
    auto rx = provider.Chat(Context::Background(), request);
    EXPECT_TRUE(rx.ok()) << rx.error().Message();
    if (!rx.ok()) return {};
    return Collect(rx.value());
  }
  std::vector<zelvik::testing::RecordedRequest> RequestsTo(const std::string& path) {
    std::vector<zelvik::testing::RecordedRequest> found;
    for (auto& r : dust.Requests()) {
      if (r.path == path) found.push_back(r);
    }
    return found;
  }

  LoopbackServer dust;
  const std::string token = Token("t");
  std::shared_ptr<MemoryTokenStore> store = std::make_shared<MemoryTokenStore>();
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
  std::atomic<int> mes{0};
  testing::Workers workers;  // last: joined before the server goes away
};

TEST_F(DustChatTest, ActiveAgentsAreTheModels) {
  const std::string exact(120, 'x');
  const std::string longer = std::string(120, 'y') + "z";
  dust.Get("/api/v1/w/ws1/assistant/agent_configurations", [&](const httplib::Request& req, httplib::Response& res) {
    EXPECT_EQ(req.get_param_value("view"), "list");
    JSONReply(res, {{"agentConfigurations",
                     {{{"sId", "a1"}, {"name", "helper"}, {"description", exact}, {"status", "active"}},
                      {{"sId", "a2"}, {"name", "old"}, {"description", "gone"}, {"status", "archived"}},
                      {{"sId", "a3"}, {"name", "писатель"}, {"description", longer}, {"status", "active"}}}}});
  });
  auto models = MakeProvider()->ListModels(Context::Background());
  ASSERT_TRUE(models.ok()) << models.error().Message();
  ASSERT_EQ(models.value().size(), 2u);
  EXPECT_EQ(models.value()[0].ID, "a1");
  EXPECT_EQ(models.value()[0].Name, "@helper");
  EXPECT_EQ(models.value()[0].Description, exact);
  EXPECT_EQ(models.value()[1].Name, "@писатель");
  EXPECT_EQ(models.value()[1].Description, std::string(120, 'y') + "...");
}

TEST_F(DustChatTest, AgentListFailuresSayWhatToDo) {
  std::atomic<int> status{401};
  dust.Get("/api/v1/w/ws1/assistant/agent_configurations",
           [&](const httplib::Request&, httplib::Response& res) { res.status = status; });
  auto provider = MakeProvider();
  EXPECT_EQ(provider->ListModels(Context::Background()).error().Message(),
            "Dust auth expired; please re-authenticate in zelvik");
  status = 500;
  EXPECT_EQ(provider->ListModels(Context::Background()).error().Message(), "list agents: agent_configurations: HTTP 500");
  store->Delete(kWorkspaceEntry);
  EXPECT_EQ(provider->ListModels(Context::Background()).error().Message(),
            "no Dust workspace selected; re-authenticate in zelvik");
  store->Delete(kAccessTokenEntry);
  EXPECT_EQ(provider->ListModels(Context::Background()).error().Message(),
            "not logged in to Dust; authenticate in zelvik (not logged in to Dust)");
}

TEST_F(DustChatTest, RequestsThatCannotStartFailAtOnce) {
  auto provider = MakeProvider();
  EXPECT_EQ(provider->Chat(Context::Background(), Ask("hi", "")).error().Message(), "no Dust agent selected");
  ChatRequest noUser{.Model = "a", .Messages = {{.Role = "system", .Content = "s"}}};
  EXPECT_EQ(provider->Chat(Context::Background(), noUser).error().Message(), "no user message in request");
  store->Delete(kWorkspaceEntry);
  EXPECT_EQ(provider->Chat(Context::Background(), Ask("hi")).error().Message(),
            "no Dust workspace; re-authenticate in zelvik");
  store->Delete(kAccessTokenEntry);
  EXPECT_EQ(provider->Chat(Context::Background(), Ask("hi")).error().Message(),
            "not logged in to Dust; re-authenticate in zelvik (not logged in to Dust)");
  EXPECT_TRUE(dust.Requests().empty());
}

TEST_F(DustChatTest, FirstMessageFramesTheSystemTextAndResumesACutStream) {
  CreatesConversation(false);
  std::atomic<int> looks{0};
  dust.Get(kConvs + "/c1", [&](const httplib::Request&, httplib::Response& res) {
    Json content = Json::array({Json::array({{{"sId", "u1"}, {"type", "user_message"}}})});
    // The agent message shows up on the second look, after an older version of it.
    if (++looks >= 2) {
      content.push_back(Json::array({{{"sId", "a0"}, {"type", "agent_message"}, {"parentMessageId", "u1"}},
                                     {{"sId", "a1"}, {"type", "agent_message"}, {"parentMessageId", "u1"}}}));
    }
    JSONReply(res, {{"conversation", {{"sId", "c1"}, {"content", content}}}});
  });
  std::vector<std::string> resumedFrom;
  std::mutex resumedMutex;
  dust.Get(kConvs + "/c1/messages/a1/events", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(resumedMutex);
      resumedFrom.push_back(req.get_param_value("lastEventId"));
    }
    EXPECT_EQ(req.get_header_value("Accept"), "text/event-stream");
    if (!req.has_param("lastEventId")) {
      return StreamPieces(res, {Event("e1", Tokens("Hel")), Event("e2", Tokens("lo")), "data: {\"eventId\":\"e3\""},
                          true);
    }
    StreamPieces(res, {Event("e3", Tokens(" world")), Event("e4", Success())});
  });

  auto provider = MakeProvider();
  ChatRequest request{.Model = "agent-1",
                      .Messages = {{.Role = "system", .Content = "  Be brief.  "},
                                   {.Role = "system", .Content = " "},
                                   {.Role = "system", .Content = "Answer in English."},
                                   {.Role = "user", .Content = "older question"},
                                   {.Role = "assistant", .Content = "older answer"},
                                   {.Role = "user", .Content = "Say hello"}},
                      .Stream = true};
  auto chunks = Run(*provider, request);
  EXPECT_EQ(Deltas(chunks), "Hello world");
  ASSERT_FALSE(chunks.empty());
  EXPECT_TRUE(chunks.back().Done);
  EXPECT_FALSE(chunks.back().Err);
  EXPECT_EQ(resumedFrom, (std::vector<std::string>{"", "e2"}));
  EXPECT_EQ(provider->ConversationID(), "c1");

  auto created = RequestsTo(kConvs);
  ASSERT_EQ(created.size(), 1u);
  auto body = json::Parse(created[0].body).value();
  const std::string framed = "[system context]\nBe brief.\n\nAnswer in English.\n\n[user message]\nSay hello";
  EXPECT_EQ(body["message"]["content"], framed);
  EXPECT_EQ(body["title"], "CLI: " + text::CutCodePoints(framed, 40) + "...");
  EXPECT_EQ(body["visibility"], "unlisted");
  EXPECT_EQ(json::Dump(body["contentFragments"]), "[]");
  EXPECT_EQ(json::Dump(body["message"]["mentions"]), R"([{"configurationId":"agent-1"}])");
  EXPECT_EQ(
      json::Dump(body["message"]["context"]),
      R"({"timezone":"UTC","username":"ann","fullName":"Ann Lee","email":"ann@example.com","origin":"cli","clientSideMCPServerIds":null})");
  EXPECT_EQ(created[0].Header("Authorization"), "Bearer " + token);
  EXPECT_EQ(created[0].Header("X-Dust-CLI-Version"), "0.4.5");
  EXPECT_EQ(created[0].Header("Content-Type"), "application/json");
}

TEST_F(DustChatTest, LaterMessagesArePostedIntoTheConversationWithoutFraming) {
  CreatesConversation(true);
  Events("a1", {Event("e1", Tokens("one")), Event("e2", Success())});
  dust.Post(kConvs + "/c1/messages", [](const httplib::Request&, httplib::Response& res) {
    JSONReply(res, {{"message", {{"sId", "u2"}}}});
  });
  dust.Get(kConvs + "/c1", [](const httplib::Request&, httplib::Response& res) {
    JSONReply(res, {{"conversation",
                     {{"content", Json::array({Json::array(
                                      {{{"sId", "a2"}, {"type", "agent_message"}, {"parentMessageId", "u2"}}})})}}}});
  });
  Events("a2", {Event("e1", Tokens("two")), Event("e2", Success())});

  auto provider = MakeProvider();
  ChatRequest first{.Model = "agent-1",
                    .Messages = {{.Role = "system", .Content = "ctx"}, {.Role = "user", .Content = "q1"}}};
  EXPECT_EQ(Deltas(Run(*provider, first)), "one");
  first.Messages.push_back({.Role = "assistant", .Content = "one"});
  first.Messages.push_back({.Role = "user", .Content = "q2"});
  EXPECT_EQ(Deltas(Run(*provider, first)), "two");

  auto posted = RequestsTo(kConvs + "/c1/messages");
  ASSERT_EQ(posted.size(), 1u);
  auto body = json::Parse(posted[0].body).value();
  EXPECT_EQ(body["content"], "q2");
  EXPECT_FALSE(body.contains("title"));
  // The user was fetched once and then kept.
  EXPECT_EQ(mes.load(), 1);
}

TEST_F(DustChatTest, AResumedConversationIdStaysInsideItsPathSegment) {
  std::string target;
  dust.Post(R"(/api/v1/w/ws1/assistant/conversations/(.*)/messages)",
            [&](const httplib::Request& req, httplib::Response& res) {
              target = req.target;
              res.status = 404;
            });
  auto provider = MakeProvider();
  provider->SetConversationID("../../../me");
  auto chunks = Run(*provider, Ask("hi"));
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].Err.Message(), "postUserMessage: HTTP 404");
  EXPECT_EQ(target, kConvs + "/..%2F..%2F..%2Fme/messages");
  provider->ResetConversation();
  EXPECT_EQ(provider->ConversationID(), "");
  EXPECT_EQ(provider->SwitchAgent(Context::Background(), "  ").Message(), "dust switch: empty agent id");
}

TEST_F(DustChatTest, EveryEventTypeBecomesItsChunk) {
  CreatesConversation(true);
  Events("a1",
         {
             Event("e1", Tokens("A")),
             Event("e2", {{"type", "generation_tokens"}, {"classification", "chain_of_thought"}, {"text", "hmm"}}),
             Event("e3", {{"type", "tool_params"}, {"action", {{"displayLabels", {{"running", "Searching"}}}}}}),
             Event("e4", {{"type", "tool_params"}, {"action", {{"displayLabels", {{"running", ""}}}}}}),
             Event("e5", {{"type", "tool_params"}}),
             Event("e6", {{"type", "tool_error"}}),
             Event("e7", {{"type", "agent_action_success"}}),
             Event("e8", {{"type", "mcp_approve_execution"},
                          {"messageId", "m1"},
                          {"actionId", "act1"},
                          {"toolName", "web_search"},
                          {"description", "Search the web"}}),
             Event("e9", {{"type", "something_new"}}),
             // Two data lines form one text joined by a line break.
             // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one event written over two literals.
             "data: {\"eventId\":\"e10\",\n"
             "data: \"data\":{\"type\":\"generation_tokens\",\"classification\":\"tokens\",\"text\":\"B\"}}\n\n",
             "event: ignored\nid: 5\n: comment\ndata:{\"no\":\"space\"}\n\n",
             Event("e11", Success()),
             Event("e12", Tokens("after the end")),
         });
  auto chunks = Run(*MakeProvider(), Ask("go"));
  ASSERT_EQ(chunks.size(), 9u);
  EXPECT_EQ(chunks[0].Delta, "A");
  EXPECT_EQ(chunks[1].StatusLine, "Searching");
  EXPECT_EQ(chunks[2].StatusLine, "running tool");
  EXPECT_EQ(chunks[3].StatusLine, "running tool");
  for (int i : {4, 5}) {
    EXPECT_TRUE(chunks[i].Delta.empty() && chunks[i].StatusLine.empty() && chunks[i].Actions.empty() &&
                !chunks[i].Err && !chunks[i].Done);
  }
  ASSERT_EQ(chunks[6].Actions.size(), 1u);
  const auto& action = chunks[6].Actions[0];
  EXPECT_EQ(action.ConversationID, "c1");
  EXPECT_EQ(action.MessageID, "m1");
  EXPECT_EQ(action.ActionID, "act1");
  EXPECT_EQ(action.Name, "web_search");
  EXPECT_EQ(action.Description, "Search the web");
  EXPECT_TRUE(action.Kind.empty() && action.Stake.empty());
  EXPECT_EQ(chunks[7].Delta, "B");
  EXPECT_TRUE(chunks[8].Done);
  EXPECT_FALSE(chunks[8].Err);
}

TEST_F(DustChatTest, TerminalEventsEndTheAnswer) {
  struct Case {
    Json event;
    std::string error;  // empty: a clean end
  };
  const Case cases[] = {
      {{{"type", "agent_message_gracefully_stopped"}}, ""},
      {{{"type", "agent_error"}, {"error", {{"message", "model overloaded"}}}}, "model overloaded"},
      {{{"type", "user_message_error"}, {"error", "not an object"}}, "agent error"},
      {{{"type", "agent_error"}}, "agent error"},
      {{{"type", "agent_generation_cancelled"}}, "generation cancelled"},
  };
  for (const auto& c : cases) {
    LoopbackServer server;
    server.Get("/api/v1/me", [](const httplib::Request&, httplib::Response& res) { JSONReply(res, {{"user", {}}}); });
    server.Post(kConvs, [](const httplib::Request&, httplib::Response& res) {
      JSONReply(res, {{"conversation",
                       {{"sId", "c1"},
                        {"content", Json::array({Json::array(
                                        {{{"sId", "a1"}, {"type", "agent_message"}, {"parentMessageId", "u1"}}})})}}},
                      {"message", {{"sId", "u1"}}}});
    });
    server.Get(kConvs + "/c1/messages/a1/events", [&](const httplib::Request&, httplib::Response& res) {
      StreamPieces(res, {Event("e1", Tokens("x")), Event("e2", c.event)});
    });
    auto auth = std::make_shared<Auth>(
        testing::TestAuthConfig(store, "http://127.0.0.1:1", server.URL(), server.URL(), clock, opened));
    auto provider = std::make_shared<Provider>(Options{.auth = auth, .spawn = workers.spawner()});
    auto chunks = Run(*provider, Ask("go"));
    ASSERT_EQ(chunks.size(), 2u) << c.event;
    EXPECT_TRUE(chunks[1].Done);
    EXPECT_EQ(chunks[1].Err.Message(), c.error) << c.event;
  }
  // "done" as the whole data ends the answer without a chunk of its own.
  CreatesConversation(true);
  Events("a1", {Event("e1", Tokens("x")), "data: done\n\n", Event("e2", Tokens("never"))});
  auto chunks = Run(*MakeProvider(), Ask("go"));
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].Delta, "x");
}

TEST_F(DustChatTest, AStreamThatNeverEndsCleanlyGivesUpAfterTenConnections) {
  CreatesConversation(true);
  std::atomic<int> connections{0};
  dust.Get(kConvs + "/c1/messages/a1/events", [&](const httplib::Request&, httplib::Response& res) {
    int n = ++connections;
    StreamPieces(res, {Event("e" + std::to_string(n), Tokens("."))});
  });
  auto chunks = Run(*MakeProvider(), Ask("go"));
  EXPECT_EQ(connections.load(), 10);
  EXPECT_EQ(Deltas(chunks), "..........");
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.back().Err.Message(), "SSE: exceeded max reconnect attempts");
}

TEST_F(DustChatTest, RefusalsOfTheServiceEndTheAnswerWithTheirText) {
  std::atomic<int> createStatus{429};
  dust.Post(kConvs, [&](const httplib::Request&, httplib::Response& res) {
    if (createStatus == 200) {
      return JSONReply(
          res,
          {{"conversation",
            {{"sId", "c1"},
             {"content",
              Json::array({Json::array({{{"sId", "a1"}, {"type", "agent_message"}, {"parentMessageId", "u1"}}})})}}},
           {"message", {{"sId", "u1"}}}});
    }
    JSONReply(res, {{"error", {{"message", "Too many requests"}}}}, createStatus);
  });
  std::atomic<int> eventsStatus{429};
  dust.Get(kConvs + "/c1/messages/a1/events", [&](const httplib::Request&, httplib::Response& res) {
    res.status = eventsStatus;
    res.set_content(eventsStatus == 429 ? "slow down" : "", "text/plain");
  });
  auto provider = MakeProvider();
  auto chunks = Run(*provider, Ask("go"));
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].Err.Message(), "Dust 429: Too many requests (OAuth active — not an API key issue)");
  EXPECT_EQ(provider->ConversationID(), "");  // a failed creation leaves no conversation

  createStatus = 500;
  EXPECT_EQ(Run(*provider, Ask("go"))[0].Err.Message(), "createConversation: HTTP 500");

  createStatus = 200;
  EXPECT_EQ(Run(*provider, Ask("go"))[0].Err.Message(), "Dust 429: slow down (OAuth active — not an API key issue)");
  provider->ResetConversation();
  eventsStatus = 503;
  EXPECT_EQ(Run(*provider, Ask("go"))[0].Err.Message(), "SSE endpoint returned HTTP 503");
}

TEST_F(DustChatTest, AnAgentMessageThatNeverAppearsTimesOutButKeepsTheConversation) {
  CreatesConversation(false);
  dust.Get(kConvs + "/c1", [](const httplib::Request&, httplib::Response& res) {
    JSONReply(res, {{"conversation", {{"content", Json::array()}}}});
  });
  auto provider = MakeProvider(20ms);
  auto chunks = Run(*provider, Ask("go"));
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].Err.Message(), "timeout: agent message not found after 30s (conv=c1)");
  EXPECT_EQ(provider->ConversationID(), "c1");
}

TEST_F(DustChatTest, CancellingTheAnswerClosesTheChannelWithoutAFinalChunk) {
  CreatesConversation(true);
  dust.Get(kConvs + "/c1/messages/a1/events", [&](const httplib::Request&, httplib::Response& res) {
    zelvik::testing::StreamThenStall(dust, res, {Event("e1", Tokens("partial"))});
  });
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  auto rx = MakeProvider()->Chat(ctx, Ask("go"));
  ASSERT_TRUE(rx.ok());
  auto first = rx.value().ReceiveFor(Context::Background(), 60s);
  ASSERT_EQ(first.status, ReceiveStatus::Value);
  EXPECT_EQ(first.value->Delta, "partial");
  cancel();
  EXPECT_TRUE(Collect(rx.value()).empty());
}

TEST_F(DustChatTest, ApprovalsAreSentForTheActionsMessage) {
  dust.Post(kConvs + "/c1/messages/m1/validate-action", [](const httplib::Request&, httplib::Response& res) {
    JSONReply(res, {{"success", true}});
  });
  auto provider = MakeProvider();
  ActionValidationRequest request{.ConversationID = "c1", .MessageID = "m1", .ActionID = "act1", .Approved = true};
  ASSERT_FALSE(provider->ValidateRemoteAction(Context::Background(), request));
  request.Approved = false;
  ASSERT_FALSE(provider->ValidateRemoteAction(Context::Background(), request));
  auto sent = RequestsTo(kConvs + "/c1/messages/m1/validate-action");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, R"({"actionId":"act1","approved":"approved"})");
  EXPECT_EQ(sent[1].body, R"({"actionId":"act1","approved":"rejected"})");

  request.MessageID = "other";
  EXPECT_EQ(provider->ValidateRemoteAction(Context::Background(), request).Message(), "validateAction: HTTP 404");
  store->Delete(kWorkspaceEntry);
  EXPECT_EQ(provider->ValidateRemoteAction(Context::Background(), request).Message(), "no Dust workspace");
  store->Delete(kAccessTokenEntry);
  EXPECT_EQ(provider->ValidateRemoteAction(Context::Background(), request).Message(),
            "not authenticated with Dust (not logged in to Dust)");
}

TEST_F(DustChatTest, WarmUpAndHealthUseTheStoredToken) {
  auto provider = MakeProvider();
  ASSERT_FALSE(provider->Warmup(Context::Background()));
  EXPECT_EQ(mes.load(), 1);
  EXPECT_FALSE(provider->CheckHealth(Context::Background()));

  LoopbackServer broken;
  broken.Get("/api/v1/me", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  auto auth = std::make_shared<Auth>(
      testing::TestAuthConfig(store, "http://127.0.0.1:1", broken.URL(), broken.URL(), clock, opened));
  Provider failing(Options{.auth = auth, .spawn = workers.spawner()});
  EXPECT_EQ(failing.CheckHealth(Context::Background()).Message(), "me: HTTP 500");
  EXPECT_EQ(failing.Warmup(Context::Background()).Message(), "dust warmup: me: HTTP 500");
  store->Delete(kWorkspaceEntry);
  EXPECT_EQ(failing.CheckHealth(Context::Background()).Message(),
            "no Dust workspace selected; re-authenticate in zelvik");
  store->Delete(kAccessTokenEntry);
  EXPECT_EQ(failing.CheckHealth(Context::Background()).Message(), "not logged in to Dust; authenticate in zelvik");
  EXPECT_FALSE(failing.Warmup(Context::Background()));
}

// An agent that never stops writing, or one event that never ends (data lines with no
// blank line after them), ends the answer with a clear error at the limit.
TEST_F(DustChatTest, AnEndlessAnswerOrEventStopsAtTheLimit) {
  CreatesConversation(true);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tokens", Event("e", Tokens(std::string(60000, 'x')))},
      {"one endless event", "data: " + std::string(60000, 'y') + "\n"},
  };
  std::mutex mu;
  std::string piece;
  dust.Get(kConvs + "/c1/messages/a1/events", [&](const httplib::Request&, httplib::Response& res) {
    std::string served;
    {
      std::lock_guard lock(mu);
      served = piece;
    }
    res.set_chunked_content_provider("text/event-stream", [this, served](size_t, httplib::DataSink& sink) {
      return !dust.Stopping() && sink.write(served.data(), served.size());
    });
  });
  for (const auto& [label, next] : cases) {
    SCOPED_TRACE(label);
    {
      std::lock_guard lock(mu);
      piece = next;
    }
    auto chunks = Run(*MakeProvider(), Ask("go"));
    ASSERT_FALSE(chunks.empty());
    EXPECT_TRUE(chunks.back().Done);
    EXPECT_EQ(chunks.back().Err.Message(), "answer longer than 16 MiB: stopped reading");
    EXPECT_LE(Deltas(chunks).size(), kMaxAnswerBytes);
  }
}

}  // namespace
}  // namespace zelvik::providers::dust
