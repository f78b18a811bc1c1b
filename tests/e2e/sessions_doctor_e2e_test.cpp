// The sessions screen and the doctor screen in a real terminal: renaming a saved session
// and resuming it, the sessions screen opened over a chat and left back into it, and the
// doctor checking one service that answers and one on a closed port.
#include <gtest/gtest.h>

#include <thread>

#include "store/sessions/history.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"
#include "support/tmux.h"

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using zelvik::testing::TmuxSession;

// Every service address at a closed loopback port unless a test says otherwise.
std::vector<std::pair<std::string, std::string>> isolatedEnv(zelvik::testing::TempHome& home) {
  std::vector<std::pair<std::string, std::string>> env = {{"HOME", home.root().string()},
                                                          {"XDG_CONFIG_HOME", home.configHome().string()},
                                                          {"APPDATA", ""},
                                                          {"DBUS_SESSION_BUS_ADDRESS", ""},
                                                          {"KIRO_CLI_PATH", ""},
                                                          {"LOCALAPPDATA", ""}};
  for (const char* name : {"ZELVIK_NPM_REGISTRY_URL", "ZELVIK_OMNIROUTE_URL", "ZELVIK_CLIPROXY_URL",
                           "ZELVIK_GITHUB_URL", "ZELVIK_CEREBRAS_URL", "ZELVIK_GROQ_URL", "ZELVIK_NVIDIA_URL",
                           "ZELVIK_AGENTROUTER_URL", "ZELVIK_DEVIN_URL", "ZELVIK_YOUCOM_URL"}) {
    env.emplace_back(name, "http://127.0.0.1:1");
  }
  return env;
}

void setEnv(std::vector<std::pair<std::string, std::string>>& env, const std::string& name, const std::string& value) {
  for (auto& [n, v] : env) {
    if (n == name) v = value;
  }
}

store::sessions::Session saveSession(const std::string& title, const std::string& question, const std::string& answer) {
  store::sessions::Session s;
  s.ProviderID = "mock";
  s.ModelID = "mock-fast";
  s.Title = title;
  s.Messages = {{"user", question, "", {}}, {"assistant", answer, "", {}}};
  EXPECT_FALSE(store::sessions::Save(s));
  return s;
}

TEST(SessionsEndToEnd, RenameAndResumeASession) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  zelvik::testing::TempHome home;
  saveSession("older talk", "first question", "first answer");
  std::this_thread::sleep_for(5ms);  // distinct save times keep the list order fixed
  auto newest = saveSession("weather chat", "what is the weather", "sunny all week");

  TmuxSession tmux(std::string(ZELVIK_BINARY), 80, 24, isolatedEnv(home));
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor("Новый чат", 15s, &screen)) << screen;
  tmux.SendKeys({"j", "Enter"});
  ASSERT_TRUE(tmux.WaitFor("История сессий", 5s, &screen)) << screen;
  ASSERT_TRUE(tmux.WaitFor("▶ weather chat", 5s, &screen)) << screen;
  EXPECT_NE(screen.find("older talk"), std::string::npos) << screen;

  tmux.SendKeys({"r"});
  ASSERT_TRUE(tmux.WaitFor("✎ Rename: weather chat▋", 5s, &screen)) << screen;
  for (int i = 0; i < 4; ++i) tmux.SendKeys({"BSpace"});
  tmux.Type("report");
  ASSERT_TRUE(tmux.WaitFor("✎ Rename: weather report▋", 5s, &screen)) << screen;
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("▶ weather report", 5s, &screen)) << screen;

  // The new title is on disk.
  std::string title;
  for (int i = 0; i < 50; ++i) {
    auto loaded = store::sessions::Load(newest.ID);
    if (loaded.ok() && loaded.value.Title == "weather report") {
      title = loaded.value.Title;
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(title, "weather report");

  // Resume: the chat opens with the saved conversation.
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("sunny all week", 10s, &screen)) << screen;
  EXPECT_NE(screen.find("what is the weather"), std::string::npos) << screen;

  // Ctrl+S opens the list over the chat and Esc comes back to the same conversation.
  tmux.SendKeys({"C-s"});
  ASSERT_TRUE(tmux.WaitFor("История сессий", 5s, &screen)) << screen;
  EXPECT_NE(screen.find("weather report"), std::string::npos) << screen;
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(tmux.WaitFor("sunny all week", 5s, &screen)) << screen;
  EXPECT_EQ(screen.find("История сессий"), std::string::npos) << screen;

  tmux.SendKeys({"C-c"});
  ASSERT_TRUE(tmux.WaitFor("EXIT=0", 5s, &screen)) << screen;
}

TEST(DoctorEndToEnd, OneServiceAnswersOneIsOnAClosedPort) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  zelvik::testing::TempHome home;
  zelvik::testing::LoopbackServer server;
  server.Get("/nv/v1/models", [](const httplib::Request&, httplib::Response& res) {
    // Slow enough to see the screen while it checks.
    std::this_thread::sleep_for(1500ms);
    res.set_content(R"({"object":"list","data":[{"id":"meta/llama-3.1-8b-instruct","object":"model"}]})",
                    "application/json");
  });
  auto env = isolatedEnv(home);
  setEnv(env, "ZELVIK_NVIDIA_URL", server.URL() + "/nv/v1");

  for (auto [w, h] : std::vector<std::pair<int, int>>{{80, 24}, {200, 60}}) {
    TmuxSession tmux(std::string(ZELVIK_BINARY), w, h, env);
    std::string screen;
    ASSERT_TRUE(tmux.WaitFor("Новый чат", 15s, &screen)) << screen;
    tmux.SendKeys({"j", "j", "j", "Enter"});
    ASSERT_TRUE(tmux.WaitFor("Проверяю провайдеров…", 5s, &screen)) << screen;
    EXPECT_NE(screen.find("Диагностика — zelvik"), std::string::npos) << screen;
    ASSERT_TRUE(tmux.WaitFor("✓  NVIDIA NIM", 15s, &screen)) << screen;
    EXPECT_NE(screen.find("✗  OmniRoute"), std::string::npos) << screen;
    auto nvidia = screen.find("✓  NVIDIA NIM");
    auto latency = screen.find("ms", nvidia);
    EXPECT_NE(latency, std::string::npos) << screen;
    EXPECT_LT(nvidia, screen.find("✗  OmniRoute")) << "registry order" << screen;
    // The closed port's error is shown on its line.
    auto omniLine = screen.substr(screen.find("✗  OmniRoute"));
    omniLine = omniLine.substr(0, omniLine.find('\n'));
    EXPECT_NE(omniLine.find("onnect"), std::string::npos) << omniLine;

    // "r" runs the checks again; Esc leaves while they run.
    tmux.SendKeys({"r"});
    ASSERT_TRUE(tmux.WaitFor("Проверяю провайдеров…", 5s, &screen)) << screen;
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitFor("Новый чат", 5s, &screen)) << screen;
    tmux.SendKeys({"C-c"});
    ASSERT_TRUE(tmux.WaitFor("EXIT=0", 10s, &screen)) << screen;
  }
}

}  // namespace
}  // namespace zelvik
