// Skills in the real program: the marketplace searched with a typed key, a skill installed
// by git from a repository served on this machine (git's smart HTTP, answered by
// `git upload-pack`), switched on, and its instructions in the system message of the next
// request a chat service receives. Nothing leaves the machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/json.h"
#include "platform/process.h"
#include "store/services/config.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"
#include "support/tmux.h"

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using zelvik::testing::TmuxSession;

// Runs git with a fixed user name, email and default branch main, so commits work without any user
// git config and the pushed branch is known. A failing run fails the test, yet it still returns
// whatever git wrote to standard output.
std::string runGit(const std::vector<std::string>& args, const std::filesystem::path& dir = {},
                   std::optional<std::string> input = std::nullopt) {
  platform::ProcessOptions run;
  run.argv = {"git", "-c", "user.name=Test", "-c", "user.email=test@example.com", "-c", "init.defaultBranch=main"};
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.dir = dir.string();
  // When given, the input is fed to git's standard input; the upload-pack POST handler passes the
  // client's request body this way.
  run.stdinText = std::move(input);
  auto result = platform::Run(Context::Background(), run);
  EXPECT_TRUE(result.ok()) << result.err.Message() << "\n" << result.value.err;
  return result.value.out;
}

// Frames a payload as a git packet line: four lowercase hex digits giving the length including
// those four, then the payload. For "# service=git-upload-pack\n", 26 bytes, the total is 30 and
// the prefix is 001e.
std::string packetLine(const std::string& payload) {
  char length[5];
  std::snprintf(length, sizeof length, "%04zx", payload.size() + 4);
  return length + payload;
}

// Serves the bare repository `bare` at /<name> over git's smart HTTP protocol.
void serveRepository(zelvik::testing::LoopbackServer& server, const std::string& name,
                     const std::filesystem::path& bare) {
  // Answers the ref advertisement request. Only the upload-pack service is offered; any other
  // service parameter gets 403 with no body.
  server.Get("/" + name + "/info/refs", [bare](const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("service") != "git-upload-pack") {
      res.status = 403;
      return;
    }
    res.set_header("Cache-Control", "no-cache");
    // The reply is the service line, then the flush packet 0000, then git's own advertisement of
    // the bare repository's refs.
    res.set_content(packetLine("# service=git-upload-pack\n") + "0000" +
                        runGit({"upload-pack", "--stateless-rpc", "--advertise-refs", bare.string()}),
                    "application/x-git-upload-pack-advertisement");
  });
  // Each negotiation request body goes to a stateless upload-pack on stdin, and git's output is
  // returned unchanged as the result.
  server.Post("/" + name + "/git-upload-pack", [bare](const httplib::Request& req, httplib::Response& res) {
    res.set_content(runGit({"upload-pack", "--stateless-rpc", bare.string()}, {}, req.body),
                    "application/x-git-upload-pack-result");
  });
}

TEST(SkillsEndToEnd, SearchInstallActivateAndTheInstructionsReachTheService) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  zelvik::testing::TempHome home;

  // The skill's repository, served by a loopback git server.
  auto work = home.root() / "work", bare = home.root() / "tidy.git";
  // The work repository makes the commit, and the bare one receives the push and is what gets
  // served.
  std::filesystem::create_directories(work);
  runGit({"init", "--bare", bare.string()});
  runGit({"init"}, work);
  // Written as skills are: a SKILL.md whose front matter names and describes it.
  std::ofstream(work / "SKILL.md") << "---\nname: Tidy Writer\ndescription: Writes tidily, in haiku.\n---\n"
                                      "# Tidy Writer\n\nAlways answer in haiku.\n";
  // The README sits next to SKILL.md so the final checks can show that only SKILL.md's body
  // reaches the model.
  std::ofstream(work / "README.md") << "# For people\n\nNot for the model.\n";
  runGit({"add", "SKILL.md", "README.md"}, work);
  runGit({"commit", "-m", "first"}, work);
  // Pushing HEAD to refs/heads/main fills the bare repository that the git server answers for.
  runGit({"push", bare.string(), "HEAD:refs/heads/main"}, work);
  zelvik::testing::LoopbackServer gitServer;
  // Served under /ann/tidy.git, the same path as the marketplace entry's github_url.
  serveRepository(gitServer, "ann/tidy.git", bare);

  zelvik::testing::LoopbackServer market;
  // The single search result. Its github_url points at the loopback git server, so installing
  // clones from this machine.
  const Json found = {{"success", true},
                      {"total", 1},
                      {"page", 1},
                      {"limit", 20},
                      {"data",
                       {{{"id", "7"},
                         {"name", "Tidy Writer"},
                         {"slug", "tidy-writer"},
                         {"author", "ann"},
                         {"stars", 12},
                         {"description", "Writes tidily"},
                         {"github_url", gitServer.URL() + "/ann/tidy.git"}}}}};
  // Every search request gets the same answer, whatever its query or key. The market server's
  // recorded requests are what the header checks read.
  market.Get("/api/v1/skills/search", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(found.dump(), "application/json");
  });

  // A chat service of the user's own, without a key.
  zelvik::testing::LoopbackServer chat;
  // The model list lets the second run start a chat with local-model.
  chat.Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data":[{"id":"local-model","object":"model"}]})", "application/json");
  });
  // Every completion gets the same streamed answer; only the recorded request body matters to the
  // checks.
  chat.Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("data: {\"choices\":[{\"delta\":{\"content\":\"Quiet answer\"}}]}\n\ndata: [DONE]\n\n",
                    "text/event-stream");
  });
  // The service is written straight into the saved configuration before the program starts. It
  // uses no authentication, so its requests carry nothing key-related.
  store::services::ServiceEntry local;
  local.ID = "local";
  local.Name = "Local";
  local.Enabled = true;
  local.Kind = "chat";
  local.Transport = {store::services::TransportOpenAIChat, chat.URL() + "/v1", {}};
  local.Auth = {store::services::AuthModeNone, ""};
  local.Models.Source = store::services::ModelSourceAuto;
  store::services::Config config;
  config.Services = {local};
  // Saving must report no error for the test to go on.
  ASSERT_FALSE(store::services::Save(config));

  // ZELVIK_SKILLSMP_URL points the marketplace at the loopback market server.
  std::vector<std::pair<std::string, std::string>> env = {
      {"HOME", home.root().string()},
      {"XDG_CONFIG_HOME", home.configHome().string()},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
      {"ZELVIK_SKILLSMP_URL", market.URL()},
  };
  for (const char* name : {"ZELVIK_NPM_REGISTRY_URL", "ZELVIK_OMNIROUTE_URL", "ZELVIK_CLIPROXY_URL",
                           "ZELVIK_GITHUB_URL", "ZELVIK_CEREBRAS_URL", "ZELVIK_GROQ_URL", "ZELVIK_NVIDIA_URL",
                           "ZELVIK_AGENTROUTER_URL", "ZELVIK_DEVIN_URL", "ZELVIK_YOUCOM_URL"}) {
    env.emplace_back(name, "http://127.0.0.1:1");
  }
  std::string screen;
  {
    // The first run sits in its own scope, so its session is over before the last marketplace
    // request is checked.
    TmuxSession tmux(std::string(ZELVIK_BINARY), 120, 40, env);
    ASSERT_TRUE(tmux.WaitFor("Новый чат", 15s, &screen)) << screen;
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor("▶ Провайдеры", 10s, &screen)) << screen;
    // Two Tabs from the service picker reach the tab that lists SkillsMP.
    tmux.SendKeys({"Tab", "Tab"});
    ASSERT_TRUE(tmux.WaitFor("SkillsMP", 10s, &screen)) << screen;
    // Browsed without a key first, then with one.
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor("Tidy Writer", 15s, &screen)) << screen;
    // The first search, made before any key was typed, must carry no Authorization header at all.
    ASSERT_FALSE(market.Requests().empty());
    EXPECT_EQ(market.Requests().front().HeaderCount("Authorization"), 0u);
    // K opens the key prompt, and the search is repeated after the key is entered.
    tmux.SendKeys({"K"});
    ASSERT_TRUE(tmux.WaitFor("API ключ", 10s, &screen)) << screen;
    tmux.Type("mk-e2e-1");
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor("Tidy Writer", 15s, &screen)) << screen;
    // The typed key must never be drawn on screen.
    EXPECT_EQ(screen.find("mk-e2e-1"), std::string::npos) << "the key is never drawn";
    tmux.SendKeys({"i"});
    // i installs the shown skill by cloning from the loopback git server. The long timeout leaves
    // room for git.
    ASSERT_TRUE(tmux.WaitFor("Установлен: tidy-writer", 60s, &screen)) << screen;
    // Space switches the installed skill on.
    tmux.SendKeys({"Space"});
    ASSERT_TRUE(tmux.WaitFor("Активирован: tidy-writer", 15s, &screen)) << screen;
    tmux.SendKeys({"C-c"});
    ASSERT_TRUE(tmux.WaitFor("EXIT=0", 10s, &screen)) << screen;
  }
  // The latest search request, made after the key was entered, must carry it as a bearer token.
  ASSERT_FALSE(market.Requests().empty());
  EXPECT_EQ(market.Requests().back().Header("Authorization"), "Bearer mk-e2e-1");

  {
    // A second process goes straight into a chat with the saved local service and model, so the
    // skill's active state must have outlived the first run.
    TmuxSession tmux(std::string(ZELVIK_BINARY) + " chat --provider local --model local-model", 120, 40, env);
    ASSERT_TRUE(tmux.WaitFor("local-model", 15s, &screen)) << screen;
    tmux.Type("hello");
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor("Quiet answer", 15s, &screen)) << screen;
    tmux.SendKeys({"C-c"});
    ASSERT_TRUE(tmux.WaitFor("EXIT=0", 10s, &screen)) << screen;
  }
  std::string sent;
  // The body of the last POST the chat service received is the one inspected.
  for (const auto& request : chat.Requests()) {
    if (request.method == "POST") sent = request.body;
  }
  ASSERT_FALSE(sent.empty());
  auto body = json::Parse(sent);
  ASSERT_TRUE(body.ok()) << sent;
  // The messages array must exist and be non-empty before its first element is read.
  const auto& messages = body.value["messages"];
  ASSERT_TRUE(messages.is_array() && !messages.empty()) << sent;
  const auto& first = messages[0];
  EXPECT_EQ(first["role"], "system") << sent;
  const auto system = first["content"].get<std::string>();
  // The skill's body after the front matter must appear in the system message, newlines included.
  EXPECT_NE(system.find("# Tidy Writer\n\nAlways answer in haiku."), std::string::npos) << sent;
  // The front matter is the skill's label, not an instruction; the README is for people.
  EXPECT_EQ(system.find("description:"), std::string::npos) << sent;
  // The README's text must not reach the model.
  EXPECT_EQ(system.find("Not for the model."), std::string::npos) << sent;
}

}  // namespace
}  // namespace zelvik
