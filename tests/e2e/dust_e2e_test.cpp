// The whole program in tmux with Dust, against a loopback Dust that answers as Dust's
// official client expects (support/dust_service.h): `zelvik chat --provider dust` signs in
// through the device code (granted after two polls), the workspace is taken, an agent is
// picked, and a question is answered: the agent asks to run a tool, the dialog names the
// tool, its server, its inputs and its stake, the user approves, and the rest of the answer
// arrives over many pages of the event stream while the access token expires and is
// renewed. The next message is refused, and the user reads Dust's own words. Walked at
// 80×24 and 200×60. Nothing leaves the machine; the tokens never reach the disk in the clear.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/json.h"
#include "support/dust_conformance.h"
#include "support/dust_service.h"
#include "support/temp_home.h"
#include "support/tmux.h"

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using zelvik::testing::DustService;
using zelvik::testing::TmuxSession;
namespace ev = zelvik::testing::dust_events;

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SignInAskApproveAndReadARefusal(int width, int height) {
  zelvik::testing::TempHome home;
  DustService dust;
  dust.SetPendingPolls(2);

  // The answer: a tool to approve, then 24 parts over pages of three events, the access
  // token expiring after the fourth connection.
  std::vector<Json> rest;
  std::string whole;
  for (int i = 1; i <= 24; ++i) {
    const std::string part = "Part " + std::to_string(i) + (i % 6 == 0 ? ".\n\n" : ". ");
    rest.push_back(ev::Tokens(part));
    whole += part;
  }
  rest.push_back(ev::MessageSuccess(whole));
  const Json search = ev::Action("websearch", "Searching the web", "Searched the web", "Nothing to see.");
  rest.insert(rest.begin(), {ev::ToolParams(search), ev::ActionSuccess(search)});
  dust.Answer({ev::Tokens("Looking it up. "), ev::ToolCallStarted("websearch"),
               ev::ToolApprove("act1", "websearch", "Web Search & Browse", {{"query", "meaning of life"}}, "high")},
              std::vector<DustService::Page>(12, {3, DustService::PageEnd::Done}));
  dust.OnApproval("act1", rest, {ev::Tokens("Not searched."), ev::MessageSuccess("Not searched.")});
  dust.OnEventsConnection([&](int connection) {
    if (connection == 4) dust.ExpireAccessTokens();
  });

  // The browser is a stand-in that notes the link it was given.
  auto bin = home.root() / "bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" > " << (home.root() / "opened").string() << "\n";
  chmod((bin / "xdg-open").c_str(), 0755);

  std::vector<std::pair<std::string, std::string>> env = {
      {"HOME", home.root().string()},
      {"XDG_CONFIG_HOME", home.configHome().string()},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
      {"PATH", bin.string()},
      {"ZELVIK_WORKOS_URL", dust.URL()},
      {"ZELVIK_DUST_URL", dust.URL()},
      {"ZELVIK_DUST_EU_URL", dust.URL()},
      {"ZELVIK_DUST_RECONNECT_MS", "10"},
  };
  for (const char* name : {"ZELVIK_NPM_REGISTRY_URL", "ZELVIK_AGENTROUTER_URL", "ZELVIK_CEREBRAS_URL",
                           "ZELVIK_GROQ_URL", "ZELVIK_OMNIROUTE_URL", "ZELVIK_GEEKAI_URL", "ZELVIK_JINA_READER_URL",
                           "ZELVIK_JINA_SEARCH_URL", "ZELVIK_DUCKDUCKGO_URL", "ZELVIK_DUCKDUCKGO_HTML_URL"}) {
    env.emplace_back(name, "http://127.0.0.1:1");
  }
  TmuxSession tmux(std::string(ZELVIK_BINARY) + " chat --provider dust", width, height, env);
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor("Вы не авторизованы в Dust.", 20s, &screen)) << screen;
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Код подтверждения: WXYZ-1234", 15s, &screen)) << screen;

  // The account has one workspace: it is taken, and the agents are offered.
  ASSERT_TRUE(tmux.WaitFor("@helper", 30s, &screen)) << screen;
  EXPECT_EQ(screen.find("@retired"), std::string::npos) << "an archived agent is no model";
  tmux.SendKeys({"Enter"});

  ASSERT_TRUE(tmux.WaitFor("Type a message", 15s, &screen)) << screen;
  tmux.Type("What is the meaning of life?");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("DUST TOOL REQUEST", 20s, &screen)) << screen;
  EXPECT_NE(screen.find("websearch"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Сервер: Web Search & Browse"), std::string::npos) << screen;
  EXPECT_NE(screen.find("meaning of life"), std::string::npos) << screen;
  EXPECT_NE(screen.find("high stake"), std::string::npos) << screen;
  tmux.SendKeys({"1"});

  ASSERT_TRUE(tmux.WaitFor("Part 24.", 60s, &screen)) << screen;
  EXPECT_EQ(dust.Decisions(), (std::map<std::string, std::string>{{"act1", "approved"}}));
  EXPECT_GE(dust.EventsConnections(), 10);
  EXPECT_EQ(dust.Refreshes(), 1);
  EXPECT_EQ(screen.find("exceeded"), std::string::npos) << screen;

  // Dust refuses the next message and says why.
  dust.Refuse("post", 403, "plan_message_limit_exceeded", "Your workspace has used all its messages this month.");
  tmux.Type("And then?");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("all its messages", 20s, &screen)) << screen;
  EXPECT_NE(screen.find("HTTP 403"), std::string::npos) << screen;

  tmux.SendKeys({"C-c"});
  ASSERT_TRUE(tmux.WaitFor("EXIT=0", 10s, &screen)) << screen;

  EXPECT_EQ(ReadAll(home.root() / "opened"), "https://auth.example/device?user_code=WXYZ-1234\n");
  // The conversation is named by the user's words.
  for (const auto& d : dust.Documents()) {
    if (d.schema == "PublicPostConversationsRequestBodySchema") {
      EXPECT_EQ(json::GetString(d.document, "title"), "What is the meaning of life?");
    }
  }
  auto conformance = zelvik::testing::CheckDustConformance(dust.Documents());
  EXPECT_TRUE(conformance.ran) << conformance.report;
  EXPECT_TRUE(conformance.conforms) << conformance.report;

  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.root())) {
    if (!entry.is_regular_file()) continue;
    const std::string content = ReadAll(entry.path());
    EXPECT_EQ(content.find("refresh-"), std::string::npos) << entry.path();
    EXPECT_EQ(content.find("eyJhbGciOiJSUzI1NiJ9."), std::string::npos) << entry.path();
  }
}

TEST(EndToEnd, DustSignInApprovalLongAnswerExpiredTokenAndRefusal) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  for (auto [width, height] : {std::pair{80, 24}, std::pair{200, 60}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    SignInAskApproveAndReadARefusal(width, height);
  }
}

}  // namespace
}  // namespace zelvik
