// Answers of Dust agents against a loopback Dust that answers as Dust's official client
// expects (support/dust_service.h): tool approvals, tokens that expire while an answer
// runs, answers over many pages of the event stream, very large events, Dust's own error
// messages, cut connections, and the events that wait for the user in Dust. Every document
// that went over the wire in a test, both ways, is then held to the official package's
// schemas.
#include <gtest/gtest.h>

#include <atomic>

#include "net/status_error.h"
#include "providers/dust/dust.h"
#include "providers/dust/dust_fixture.h"
#include "support/dust_conformance.h"
#include "support/dust_service.h"

namespace zelvik::providers::dust {
namespace {

using namespace std::chrono_literals;
using zelvik::testing::DustService;
namespace ev = zelvik::testing::dust_events;

// A signed-in program over its own Dust.
struct Session {
  DustService dust;
  std::shared_ptr<MemoryTokenStore> store = std::make_shared<MemoryTokenStore>();
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<Provider> provider;
  testing::Workers workers;  // last: joined before the service goes away

  Session() {
    auto [access, refresh] = dust.IssueTokens();
    store->Set(kAccessTokenEntry, access);
    store->Set(kRefreshTokenEntry, refresh);
    store->Set(kWorkspaceEntry, DustService::kWorkspace);
    auto auth =
        std::make_shared<Auth>(testing::TestAuthConfig(store, dust.URL(), dust.URL(), dust.URL(), clock, opened));
    provider = std::make_shared<Provider>(
        Options{.auth = auth, .spawn = workers.spawner(), .reconnectPause = 1ms, .agentMessagePoll = 1ms});
  }

  ChunkReceiver Ask(const std::string& text) {
    auto rx = provider->Chat(Context::Background(), ChatRequest{.Model = DustService::kAgent,
                                                                .Messages = {{.Role = "user", .Content = text}}});
    EXPECT_TRUE(rx.ok()) << rx.err.Message();
    return rx.value;
  }

  void ExpectConformant() {
    auto result = zelvik::testing::CheckDustConformance(dust.Documents());
    EXPECT_TRUE(result.ran) << result.report;
    EXPECT_TRUE(result.conforms) << result.report;
  }
};

// The chunks of an answer up to the channel's end, or up to the first one carrying
// actions when `untilActions`.
std::vector<ChatChunk> Read(const ChunkReceiver& rx, bool untilActions = false) {
  std::vector<ChatChunk> chunks;
  for (;;) {
    auto got = rx.ReceiveFor(Context::Background(), 60s);
    if (got.status != ReceiveStatus::Value) break;
    chunks.push_back(std::move(*got.value));
    if (untilActions && !chunks.back().Actions.empty()) break;
  }
  return chunks;
}

std::string Text(const std::vector<ChatChunk>& chunks) {
  std::string text;
  for (const auto& c : chunks) text += c.Delta;
  return text;
}

std::vector<std::string> StatusLines(const std::vector<ChatChunk>& chunks) {
  std::vector<std::string> lines;
  for (const auto& c : chunks) {
    if (!c.StatusLine.empty()) lines.push_back(c.StatusLine);
  }
  return lines;
}

// The answer ended cleanly: the last chunk is Done without an error.
void ExpectCleanEnd(const std::vector<ChatChunk>& chunks) {
  ASSERT_FALSE(chunks.empty());
  EXPECT_TRUE(chunks.back().Done);
  EXPECT_FALSE(chunks.back().Err) << chunks.back().Err.Message();
}

TEST(DustStream, AToolApprovalNamesTheToolAndItsServerAndTheAnswerGoesOnAfterIt) {
  for (const bool approve : {true, false}) {
    SCOPED_TRACE(approve ? "approved" : "rejected");
    Session s;
    const Json search = ev::Action("websearch", "Searching the web", "Searched the web", "42 is the answer");
    s.dust.Answer({ev::Tokens("Let me look. "), ev::ToolCallStarted("websearch"),
                   ev::ToolApprove("act1", "websearch", "Web Search & Browse", {{"query", "the answer"}}, "high")});
    s.dust.OnApproval(
        "act1",
        {ev::ToolParams(search), ev::ActionSuccess(search), ev::Tokens("Found: 42."),
         ev::MessageSuccess("Let me look. Found: 42.")},
        {ev::Tokens("I was not allowed to search."), ev::MessageSuccess("Let me look. I was not allowed.")});
    auto rx = s.Ask("What is the answer?");
    auto before = Read(rx, true);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(before.back().Actions.size(), 1u);
    const ActionRequest action = before.back().Actions[0];
    EXPECT_EQ(action.Name, "websearch");
    EXPECT_EQ(action.Server, "Web Search & Browse");
    EXPECT_EQ(action.InputJSON, R"({"query":"the answer"})");
    EXPECT_EQ(action.Stake, "high");
    EXPECT_EQ(action.ActionID, "act1");
    EXPECT_EQ(action.ConversationID, "c1");
    EXPECT_EQ(action.MessageID, "a1");
    EXPECT_EQ(Text(before), "Let me look. ");
    EXPECT_EQ(StatusLines(before), std::vector<std::string>{"Running websearch"});

    ASSERT_FALSE(s.provider->ValidateRemoteAction(Context::Background(),
                                                  {action.ConversationID, action.MessageID, action.ActionID, approve}));
    auto after = Read(rx);
    ExpectCleanEnd(after);
    if (approve) {
      EXPECT_EQ(Text(after), "Found: 42.");
      EXPECT_EQ(StatusLines(after), (std::vector<std::string>{"Searching the web", "Searched the web"}));
    } else {
      EXPECT_EQ(Text(after), "I was not allowed to search.");
    }
    EXPECT_EQ(s.dust.Decisions(), (std::map<std::string, std::string>{{"act1", approve ? "approved" : "rejected"}}));
    EXPECT_EQ(s.dust.EventsConnections(), 1);  // the stream stayed open while the user decided
    s.ExpectConformant();
  }
}

// The token of the answer's start is not the token of its end: each connection of the
// stream takes the one valid then, renewed before it runs out or, when Dust refuses it
// anyway, once after the refusal.
TEST(DustStream, ATokenThatExpiresWhileTheAnswerRunsIsRenewed) {
  for (const bool refusedFirst : {true, false}) {
    SCOPED_TRACE(refusedFirst ? "refused by Dust" : "about to expire");
    Session s;
    s.dust.Answer({ev::Tokens("one "), ev::Tokens("two "), ev::Tokens("three "), ev::Tokens("four"),
                   ev::MessageSuccess("one two three four")},
                  {{2, DustService::PageEnd::Done}, {2, DustService::PageEnd::Done}});
    s.dust.OnEventsConnection([&](int connection) {
      if (connection != 2) return;
      if (refusedFirst) {
        s.dust.ExpireAccessTokens();
      } else {
        // Time went by: the stored token has less than a minute left.
        auto [access, refresh] = s.dust.IssueTokens(30);
        s.store->Set(kAccessTokenEntry, access);
        s.store->Set(kRefreshTokenEntry, refresh);
      }
    });
    auto chunks = Read(s.Ask("count"));
    ExpectCleanEnd(chunks);
    EXPECT_EQ(Text(chunks), "one two three four");
    EXPECT_EQ(s.dust.Refreshes(), 1);
    // The rotated refresh token is kept for the next renewal.
    EXPECT_EQ(s.store->Get(kRefreshTokenEntry).value, refusedFirst ? "refresh-2" : "refresh-3");
    const auto resumed = s.dust.ResumedFrom();
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(resumed.front(), "");
    EXPECT_EQ(s.dust.EventsConnections(), refusedFirst ? 4 : 3);
    s.ExpectConformant();
  }
}

// The service ends every connection of the stream after a while: an answer longer than ten
// of them is no failure. Only connections in a row that failed or brought nothing count.
TEST(DustStream, AnAnswerHoldsAcrossManyPagesAndGivesUpOnlyAfterTenEmptyConnections) {
  {
    SCOPED_TRACE("twelve pages");
    Session s;
    std::vector<Json> events;
    std::string expected;
    for (int i = 0; i < 36; ++i) {
      events.push_back(ev::Tokens(std::to_string(i) + " "));
      expected += std::to_string(i) + " ";
    }
    events.push_back(ev::MessageSuccess(expected));
    s.dust.Answer(events, std::vector<DustService::Page>(11, {3, DustService::PageEnd::Done}));
    auto chunks = Read(s.Ask("count to 35"));
    ExpectCleanEnd(chunks);
    EXPECT_EQ(Text(chunks), expected);
    EXPECT_EQ(s.dust.EventsConnections(), 12);
    s.ExpectConformant();
  }
  {
    SCOPED_TRACE("nine empty connections between two with events");
    Session s;
    std::vector<DustService::Page> pages = {{1, DustService::PageEnd::Done}};
    for (int i = 0; i < 9; ++i) pages.push_back({0, DustService::PageEnd::Done});
    pages.push_back({1, DustService::PageEnd::Close});
    for (int i = 0; i < 9; ++i) pages.push_back({0, DustService::PageEnd::Close});
    s.dust.Answer({ev::Tokens("slow "), ev::Tokens("but "), ev::Tokens("there"), ev::MessageSuccess("slow but there")},
                  pages);
    auto chunks = Read(s.Ask("go"));
    ExpectCleanEnd(chunks);
    EXPECT_EQ(Text(chunks), "slow but there");
    EXPECT_EQ(s.dust.EventsConnections(), 21);
  }
  {
    SCOPED_TRACE("ten empty connections");
    Session s;
    s.dust.Answer({ev::Tokens("lost")}, {{1, DustService::PageEnd::Done}});
    auto chunks = Read(s.Ask("go"));
    EXPECT_EQ(Text(chunks), "lost");
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.back().Err.Message(), "SSE: exceeded max reconnect attempts");
    EXPECT_EQ(s.dust.EventsConnections(), 11);
  }
  {
    SCOPED_TRACE("ten failed connections");
    Session s;
    s.dust.Answer({ev::Tokens("cut")}, std::vector<DustService::Page>(12, {0, DustService::PageEnd::Cut}));
    auto chunks = Read(s.Ask("go"));
    ASSERT_FALSE(chunks.empty());
    EXPECT_TRUE(chunks.back().Err.Message().starts_with("SSE: exceeded max reconnect attempts: "))
        << chunks.back().Err.Message();
    EXPECT_EQ(s.dust.EventsConnections(), 10);
  }
}

// A connection that drops in the middle of an event is opened again after the last event
// read whole; nothing is lost and nothing comes twice.
TEST(DustStream, ACutConnectionResumesAfterTheLastWholeEvent) {
  Session s;
  s.dust.Answer({ev::Tokens("Hel"), ev::Tokens("lo "), ev::Tokens("world"), ev::MessageSuccess("Hello world")},
                {{2, DustService::PageEnd::Cut}});
  auto chunks = Read(s.Ask("greet"));
  ExpectCleanEnd(chunks);
  EXPECT_EQ(Text(chunks), "Hello world");
  const auto resumed = s.dust.ResumedFrom();
  ASSERT_EQ(resumed.size(), 2u);
  EXPECT_EQ(resumed[0], "");
  EXPECT_FALSE(resumed[1].empty());
  s.ExpectConformant();
}

// Events carry whole tool outputs. One of a megabyte is read like any other; one past the
// answer limit is skipped by its id with a note, never asked for again, and when it is the
// event that ends the answer, the answer ends with the text that came before it.
TEST(DustStream, LargeEventsAreReadAndTooLargeOnesSkipped) {
  {
    SCOPED_TRACE("1 MiB");
    Session s;
    s.dust.Answer({ev::Tokens("Summary."), ev::MessageSuccess("Summary.", 1 << 20)});
    auto chunks = Read(s.Ask("summarize"));
    ExpectCleanEnd(chunks);
    EXPECT_EQ(Text(chunks), "Summary.");
    EXPECT_EQ(s.dust.EventsConnections(), 1);
    s.ExpectConformant();
  }
  {
    SCOPED_TRACE("past the limit");
    Session s;
    const Json big = ev::Action("websearch", "Searching the web", "Searched the web", std::string(17 << 20, 'x'));
    s.dust.Answer({ev::Tokens("Before. "), ev::ActionSuccess(big), ev::Tokens("After."),
                   ev::MessageSuccess("Before. After.", 17 << 20)});
    auto chunks = Read(s.Ask("search"));
    ExpectCleanEnd(chunks);
    const std::string text = Text(chunks);
    EXPECT_TRUE(
        text.starts_with("Before. \n\n> Dust sent an event of 17.0 MiB (agent_action_success) that is too "
                         "long to read; it was skipped.\n\nAfter."))
        << text.substr(0, 300);
    EXPECT_NE(text.find("(agent_message_success) that is too long to read"), std::string::npos);
    EXPECT_EQ(s.dust.EventsConnections(), 1);
  }
}

// A refusal reaches the user in Dust's own words.
TEST(DustStream, DustsOwnErrorMessagesAreKept) {
  struct Case {
    std::string kind;
    int status;
    std::string want;
  };
  const Case cases[] = {
      {"create", 403, "createConversation: HTTP 403: Only members of the workspace can talk to its agents."},
      {"events", 500, "SSE endpoint returned HTTP 500: Only members of the workspace can talk to its agents."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Session s;
    s.dust.Answer({ev::Tokens("never"), ev::MessageSuccess("never")});
    s.dust.Refuse(c.kind, c.status, "workspace_auth_error", "Only members of the workspace can talk to its agents.");
    auto chunks = Read(s.Ask("hi"));
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].Err.Message(), c.want);
    const auto* status = chunks[0].Err.As<net::HTTPStatusError>();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->Status, c.status);
    s.ExpectConformant();
  }
  {
    SCOPED_TRACE("a rate limit on the stream is waited out");
    Session s;
    s.dust.Answer({ev::Tokens("patience"), ev::MessageSuccess("patience")});
    s.dust.Refuse("events", 429, "rate_limit_error", "Slow down.");
    auto chunks = Read(s.Ask("hi"));
    ExpectCleanEnd(chunks);
    EXPECT_EQ(Text(chunks), "patience");
    EXPECT_EQ(s.dust.EventsConnections(), 2);
  }
  {
    SCOPED_TRACE("approval refused");
    Session s;
    s.dust.Refuse("validate", 400, "invalid_request_error", "The action is no longer blocked.");
    auto err = s.provider->ValidateRemoteAction(Context::Background(), {"c1", "a1", "act9", true});
    EXPECT_EQ(err.Message(), "validateAction: HTTP 400: The action is no longer blocked.");
    s.ExpectConformant();
  }
}

// What the agent needs the user for and only Dust can ask (an account to connect, a file to
// share, a question to answer) is said in the chat with the place to do it, and the answer
// goes on when it is done; a tool's failure and Dust's labels for running tools are shown.
TEST(DustStream, EventsThatWaitForTheUserSayWhereToActAndToolsShowTheirLabels) {
  Session s;
  const Json labelled = ev::Action("websearch", "Searching the web", "Searched the web");
  const Json unlabelled = ev::Action("browse", "", "");
  s.dust.Answer({ev::ToolCallStarted("websearch"), ev::ToolParams(labelled), ev::ToolParams(unlabelled),
                 ev::PersonalAuthRequired("act1", "list_issues", "GitHub", "github", "Connect your GitHub account."),
                 ev::FileAuthRequired("act2", "read_file", "plan.docx", "The file is not shared with Dust."),
                 ev::AskUserQuestion("act3", "Which year?", {"2024", "2025"}),
                 ev::ToolError("tool_failed", "The search service timed out."), ev::Tokens("Done.", "chain_of_thought"),
                 ev::Tokens("Done."), ev::MessageSuccess("Done.")});
  auto chunks = Read(s.Ask("work"));
  ExpectCleanEnd(chunks);
  EXPECT_EQ(StatusLines(chunks),
            (std::vector<std::string>{"Running websearch", "Searching the web", "Running browse"}));
  const std::string where = " Do it in Dust: https://dust.example/w/w1/conversation/c1; the answer goes on here.";
  EXPECT_EQ(
      Text(chunks),
      "\n\n> Dust is waiting for you to connect GitHub (github) so that the agent can use list_issues (GitHub). "
      "Connect your GitHub account." +
          where +
          "\n\n"
          "\n\n> Dust is waiting for you to give access to the file plan.docx so that the agent can use read_file "
          "(google_drive). The file is not shared with Dust." +
          where +
          "\n\n"
          "\n\n> Dust is waiting for your answer to the agent's question: Which year? (2024 / 2025)" +
          where +
          "\n\n"
          "\n\n> Tool error: The search service timed out.\n\n"
          "Done.");
  s.ExpectConformant();
}

// The check itself refuses what the service would not send or accept: the event shape the
// program once expected, and a request without its mention.
TEST(DustStream, TheConformanceCheckRefusesDocumentsThatDoNotMatch) {
  auto result = zelvik::testing::CheckDustConformance({
      {"old approval event",
       "AgentMessageEvent",
       {{"eventId", "1-0"},
        {"data",
         {{"type", "mcp_approve_execution"}, {"messageId", "a1"}, {"actionId", "act1"}, {"toolName", "search"}}}}},
      {"message without mentions",
       "PublicPostMessagesRequestBodySchema",
       {{"content", "hi"}, {"context", {{"username", "ann"}, {"timezone", "UTC"}}}}},
      {"tokens", "AgentMessageEvent", {{"eventId", "2-0"}, {"data", ev::Tokens("fine")}}},
  });
  ASSERT_TRUE(result.ran) << result.report;
  EXPECT_FALSE(result.conforms);
  EXPECT_NE(result.report.find("FAIL old approval event"), std::string::npos) << result.report;
  EXPECT_NE(result.report.find("FAIL message without mentions"), std::string::npos) << result.report;
  EXPECT_EQ(result.report.find("FAIL tokens"), std::string::npos) << result.report;
}

}  // namespace
}  // namespace zelvik::providers::dust
