// The offline chat in a real terminal: type, send, watch the answer stream in, stop one
// mid-answer, leave; the conversation is in the sessions folder afterwards.
#include <gtest/gtest.h>

#include <thread>

#include "store/sessions/history.h"
#include "support/temp_home.h"
#include "support/tmux.h"

namespace zelvik {
namespace {

using zelvik::testing::TmuxSession;

TEST(ChatEndToEnd, MockChatStreamsSavesAndLeaves) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  zelvik::testing::TempHome home;
  std::vector<std::pair<std::string, std::string>> env = {{"HOME", home.root().string()},
                                                          {"XDG_CONFIG_HOME", home.configHome().string()}};
  for (const char* name : {"ZELVIK_NPM_REGISTRY_URL", "ZELVIK_OMNIROUTE_URL", "ZELVIK_CLIPROXY_URL",
                           "ZELVIK_GITHUB_URL", "ZELVIK_CEREBRAS_URL", "ZELVIK_GROQ_URL", "ZELVIK_NVIDIA_URL",
                           "ZELVIK_AGENTROUTER_URL", "ZELVIK_DEVIN_URL", "ZELVIK_YOUCOM_URL"}) {
    env.emplace_back(name, "http://127.0.0.1:1");
  }
  TmuxSession tmux(std::string(ZELVIK_BINARY) + " chat --provider mock --model mock-fast", 120, 40, env);
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor("Start a chat - type something and press Enter", std::chrono::seconds(15), &screen))
      << screen;
  EXPECT_NE(screen.find("Mock (offline)"), std::string::npos) << screen;

  tmux.Type("hello");
  tmux.SendKeys({"Enter"});
  // Word by word: the live bubble with its cursor first, the whole answer after.
  ASSERT_TRUE(tmux.WaitFor(" chars", std::chrono::seconds(10), &screen)) << screen;
  ASSERT_TRUE(tmux.WaitFor("Что хотите", std::chrono::seconds(15), &screen)) << screen;
  ASSERT_TRUE(tmux.WaitFor("saved", std::chrono::seconds(10), &screen)) << screen;
  EXPECT_NE(screen.find("Привет! Я Mock-провайдер zelvik."), std::string::npos) << screen;

  // A second answer, stopped after its first words: the chat stays, the partial answer
  // is marked, and a second Esc (nothing streaming) leaves.
  tmux.Type("version");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("typing...", std::chrono::seconds(10), &screen)) << screen;
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(tmux.WaitFor("[interrupted]", std::chrono::seconds(10), &screen)) << screen;
  EXPECT_NE(screen.find("Ctrl+J newline"), std::string::npos) << "still in the chat:\n" << screen;
  tmux.SendKeys({"Escape"});
  // Back on the service picker; the chat's footer is gone.
  for (int i = 0; i < 50 && screen.find("Ctrl+J newline") != std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    screen = tmux.Capture();
  }
  EXPECT_EQ(screen.find("Ctrl+J newline"), std::string::npos) << screen;
  tmux.SendKeys({"C-c"});
  ASSERT_TRUE(tmux.WaitFor("EXIT=0", std::chrono::seconds(5), &screen)) << screen;

  // The completed answer was saved, and the question of the stopped one without its
  // partial answer.
  auto sessions = store::sessions::List();
  ASSERT_TRUE(sessions.ok()) << sessions.err.Message();
  ASSERT_EQ(sessions.value.size(), 1u);
  const auto& saved = sessions.value[0];
  EXPECT_EQ(saved.ProviderID, "mock");
  EXPECT_EQ(saved.ModelID, "mock-fast");
  EXPECT_EQ(saved.Title, "hello");
  ASSERT_EQ(saved.Messages.size(), 3u);
  EXPECT_EQ(saved.Messages[1].Content,
            "Привет! Я Mock-провайдер zelvik. Работаю офлайн для тестирования. Что хотите проверить?");
  EXPECT_EQ(saved.Messages[2].Role, "user");
  EXPECT_EQ(saved.Messages[2].Content, "version");
}

}  // namespace
}  // namespace zelvik
