// The whole program in tmux with Dust: `zelvik chat --provider dust` signs in through the
// device code (the loopback WorkOS grants after two polls), the workspace is picked, an
// agent is picked, a message is answered on the event stream, and a remote action is
// approved. Nothing leaves the machine; the tokens never reach the disk in the clear.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/base64.h"
#include "core/json.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"
#include "support/tmux.h"

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using zelvik::testing::SSE;
using zelvik::testing::TmuxSession;

void Reply(httplib::Response& res, const Json& body, int status = 200) {
  res.status = status;
  res.set_content(json::Dump(body), "application/json");
}

std::string Event(const std::string& id, const Json& data) {
  return SSE(json::Dump(Json{{"eventId", id}, {"data", data}}));
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An access token valid for an hour, its payload URL-safe as issued.
std::string HourToken(const std::string& subject) {
  auto exp = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()) +
             std::chrono::hours(1);
  std::string payload = Base64Encode(json::Dump(Json{{"exp", exp.count()}, {"sub", subject}}));
  while (payload.back() == '=') payload.pop_back();
  for (char& c : payload) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return "eyJhbGciOiJub25lIn0." + payload + ".c2lnbmF0dXJl";
}

// The device sign-in of `code` on the loopback WorkOS (granted after `pending` polls, counted
// in `polls`) and `email`'s account with the workspaces Acme (w1) and Beta (w2).
void ServeSignIn(zelvik::testing::LoopbackServer& server, const std::string& code, const std::string& access,
                 const std::string& refresh, int pending, std::atomic<int>& polls, const std::string& email) {
  server.Post("/user_management/authorize/device", [code](const httplib::Request&, httplib::Response& res) {
    Reply(res, {{"device_code", "dev-" + code},
                {"user_code", code},
                {"verification_uri", "https://auth.example/device"},
                {"verification_uri_complete", "https://auth.example/device?user_code=" + code},
                {"expires_in", 300},
                {"interval", 1}});
  });
  server.Post("/user_management/authenticate",
              [&polls, pending, access, refresh](const httplib::Request&, httplib::Response& res) {
                if (++polls <= pending) return Reply(res, {{"error", "authorization_pending"}}, 400);
                Reply(res, {{"access_token", access}, {"refresh_token", refresh}, {"token_type", "Bearer"}});
              });
  server.Get("/api/v1/me", [email](const httplib::Request&, httplib::Response& res) {
    Reply(res, {{"user",
                 {{"email", email},
                  {"username", "ann"},
                  {"workspaces", {{{"sId", "w1"}, {"name", "Acme"}}, {{"sId", "w2"}, {"name", "Beta"}}}}}}});
  });
}

// A browser stand-in that notes the link it was given in <home>/opened; the folder it is in.
std::filesystem::path FakeBrowser(const zelvik::testing::TempHome& home) {
  auto bin = home.root() / "bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" > " << (home.root() / "opened").string() << "\n";
  chmod((bin / "xdg-open").c_str(), 0755);
  return bin;
}

// The program's environment: its folders in `home`, no keyring, `path` to search, and the
// WorkOS and Dust hosts at `server`.
std::vector<std::pair<std::string, std::string>> DustEnv(const zelvik::testing::TempHome& home, const std::string& path,
                                                         const std::string& server) {
  return {{"HOME", home.root().string()},
          {"XDG_CONFIG_HOME", home.configHome().string()},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
          {"PATH", path},
          {"ZELVIK_WORKOS_URL", server},
          {"ZELVIK_DUST_URL", server},
          {"ZELVIK_DUST_EU_URL", server}};
}

TEST(EndToEnd, DustSignInWorkspaceAgentChatAndApproval) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  zelvik::testing::TempHome home;
  const std::string accessToken = HourToken("e2e-user");
  const std::string refreshToken = "refresh-e2e-5f2c9a";
  std::atomic<int> polls{0};
  std::atomic<bool> approved{false};

  zelvik::testing::LoopbackServer server;
  ServeSignIn(server, "E2E-CODE", accessToken, refreshToken, 2, polls, "ann@example.com");
  server.Get("/api/v1/w/w2/assistant/agent_configurations", [](const httplib::Request&, httplib::Response& res) {
    Reply(res, {{"agentConfigurations",
                 {{{"sId", "ag1"}, {"name", "helper"}, {"description", "Answers questions"}, {"status", "active"}}}}});
  });
  server.Post("/api/v1/w/w2/assistant/conversations", [](const httplib::Request&, httplib::Response& res) {
    Reply(res, {{"conversation",
                 {{"sId", "c1"},
                  {"content",
                   {{{{"sId", "u1"}, {"type", "user_message"}}},
                    {{{"sId", "a1"}, {"type", "agent_message"}, {"parentMessageId", "u1"}}}}}}},
                {"message", {{"sId", "u1"}}}});
  });
  server.Post("/api/v1/w/w2/assistant/conversations/c1/messages/a1/validate-action",
              [&](const httplib::Request& req, httplib::Response& res) {
                approved = req.body == R"({"actionId":"act1","approved":"approved"})";
                Reply(res, {{"success", true}});
              });
  server.Get("/api/v1/w/w2/assistant/conversations/c1/messages/a1/events", [&](const httplib::Request&,
                                                                               httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [&](size_t, httplib::DataSink& sink) {
      std::string first =
          Event("e1", {{"type", "generation_tokens"}, {"classification", "tokens"}, {"text", "Looking it up. "}}) +
          Event("e2", {{"type", "mcp_approve_execution"},
                       {"messageId", "a1"},
                       {"actionId", "act1"},
                       {"toolName", "web_search"},
                       {"description", "Search the web"}});
      if (!sink.write(first.data(), first.size())) return false;
      // The agent waits for the user's decision.
      while (!approved) {
        if (!sink.is_writable() || server.WaitForStop(50ms)) return false;
      }
      std::string rest =
          Event("e3", {{"type", "generation_tokens"}, {"classification", "tokens"}, {"text", "Found it: 42."}}) +
          Event("e4", {{"type", "agent_message_success"}});
      sink.write(rest.data(), rest.size());
      sink.done();
      return true;
    });
  });

  // The browser is a stand-in that notes the link it was given.
  auto env = DustEnv(home, FakeBrowser(home).string(), server.URL());
  for (const char* name : {"ZELVIK_NPM_REGISTRY_URL", "ZELVIK_AGENTROUTER_URL", "ZELVIK_CEREBRAS_URL",
                           "ZELVIK_GROQ_URL", "ZELVIK_OMNIROUTE_URL", "ZELVIK_GEEKAI_URL", "ZELVIK_JINA_READER_URL",
                           "ZELVIK_JINA_SEARCH_URL", "ZELVIK_DUCKDUCKGO_URL", "ZELVIK_DUCKDUCKGO_HTML_URL"}) {
    env.emplace_back(name, "http://127.0.0.1:1");
  }
  TmuxSession tmux(std::string(ZELVIK_BINARY) + " chat --provider dust", 120, 40, env);
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor("Вы не авторизованы в Dust.", 20s, &screen)) << screen;
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Код подтверждения: E2E-CODE", 15s, &screen)) << screen;
  EXPECT_NE(screen.find("https://auth.example/device?user_code=E2E-CODE"), std::string::npos) << screen;

  ASSERT_TRUE(tmux.WaitFor("Выберите workspace:", 20s, &screen)) << screen;
  EXPECT_EQ(polls.load(), 3);
  tmux.SendKeys({"j", "Enter"});
  ASSERT_TRUE(tmux.WaitFor("@helper", 15s, &screen)) << screen;
  EXPECT_NE(screen.find("Answers questions"), std::string::npos) << screen;
  tmux.SendKeys({"Enter"});

  // The chat is open when its input takes text; the question goes to the agent.
  ASSERT_TRUE(tmux.WaitFor("Type a message", 15s, &screen)) << screen;
  tmux.Type("What is the answer?");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("DUST TOOL REQUEST", 20s, &screen)) << screen;
  EXPECT_NE(screen.find("web_search"), std::string::npos) << screen;
  tmux.SendKeys({"1"});
  ASSERT_TRUE(tmux.WaitFor("Found it: 42.", 20s, &screen)) << screen;
  EXPECT_TRUE(approved.load());
  EXPECT_NE(screen.find("Looking it up."), std::string::npos) << screen;

  tmux.SendKeys({"C-c"});
  ASSERT_TRUE(tmux.WaitFor("EXIT=0", 10s, &screen)) << screen;

  EXPECT_EQ(ReadAll(home.root() / "opened"), "https://auth.example/device?user_code=E2E-CODE\n");
  // The first message named the agent and went into the chosen workspace.
  bool created = false;
  for (const auto& request : server.Requests()) {
    if (request.path == "/api/v1/w/w2/assistant/conversations") {
      created = true;
      EXPECT_NE(request.body.find(R"("configurationId":"ag1")"), std::string::npos) << request.body;
      EXPECT_EQ(request.Header("Authorization"), "Bearer " + accessToken);
    }
  }
  EXPECT_TRUE(created);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.root())) {
    if (!entry.is_regular_file()) continue;
    const std::string content = ReadAll(entry.path());
    EXPECT_EQ(content.find(accessToken), std::string::npos) << entry.path();
    EXPECT_EQ(content.find(refreshToken), std::string::npos) << entry.path();
  }
}

// `zelvik dust login`, `status` and `logout` on a terminal: the program's own sign-in with
// the link and code printed, the workspace asked for by number, the tokens kept where the
// interface finds them, and the sign-out asked first.
TEST(EndToEnd, DustSignInOnTheConsole) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  zelvik::testing::TempHome home;
  std::atomic<int> polls{0};
  zelvik::testing::LoopbackServer server;
  ServeSignIn(server, "CON-CODE", HourToken("console"), "refresh-console", 1, polls, "con@example.com");
  auto env = DustEnv(home, FakeBrowser(home).string() + ":/usr/bin:/bin", server.URL());
  std::string screen;
  {
    TmuxSession tmux(std::string(ZELVIK_BINARY) + " dust login", 80, 24, env);
    ASSERT_TRUE(tmux.WaitFor("Код подтверждения: CON-CODE", 20s, &screen)) << screen;
    EXPECT_NE(screen.find("https://auth.example/device?user_code=CON-CODE"), std::string::npos) << screen;
    ASSERT_TRUE(tmux.WaitFor("Номер (1-2):", 20s, &screen)) << screen;
    EXPECT_NE(screen.find("  2. Beta [w2]"), std::string::npos) << screen;
    tmux.Type("2");
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor("✓ Logged in to Dust. You can now use: zelvik chat --provider dust", 10s, &screen))
        << screen;
    ASSERT_TRUE(tmux.WaitFor("EXIT=0", 10s, &screen)) << screen;
  }
  {
    TmuxSession tmux(std::string(ZELVIK_BINARY) + " dust status", 80, 24, env);
    ASSERT_TRUE(tmux.WaitFor("EXIT=0", 15s, &screen)) << screen;
    EXPECT_NE(screen.find("  User:      con@example.com"), std::string::npos) << screen;
    EXPECT_NE(screen.find("  Workspace: w2"), std::string::npos) << screen;
    EXPECT_NE(screen.find("  Region:    us-central1"), std::string::npos) << screen;
  }
  {
    TmuxSession tmux(std::string(ZELVIK_BINARY) + " dust logout", 80, 24, env);
    ASSERT_TRUE(tmux.WaitFor("Sign out of Dust and delete its tokens? (y/n)", 10s, &screen)) << screen;
    tmux.Type("y");
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor("✓ Logged out from Dust.", 10s, &screen)) << screen;
  }
  {
    TmuxSession tmux(std::string(ZELVIK_BINARY) + " dust status", 80, 24, env);
    ASSERT_TRUE(tmux.WaitFor("Not logged in to Dust. Run: zelvik dust login", 15s, &screen)) << screen;
  }
  EXPECT_EQ(ReadAll(home.root() / "opened"), "https://auth.example/device?user_code=CON-CODE\n");
}

}  // namespace
}  // namespace zelvik
