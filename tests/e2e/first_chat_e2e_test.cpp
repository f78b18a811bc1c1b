// The whole program in tmux on its first run: no keys stored, "Новый чат", a provider that
// needs a key, the key typed and pasted, the (loopback) service accepting it, a model
// chosen after its access check, and the chat opening. Nothing leaves the machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/loopback_server.h"
#include "support/temp_home.h"
#include "support/tmux.h"

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using zelvik::testing::TmuxSession;

constexpr const char* kKey = "nvapi-e2e-0123456789";

TEST(EndToEnd, FirstChatThroughKeyScreenAndModelPicker) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  zelvik::testing::TempHome home;
  zelvik::testing::LoopbackServer service;
  service.Get("/models", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") != std::string("Bearer ") + kKey) {
      res.status = 401;
      res.set_content(R"({"error":{"message":"invalid api key"}})", "application/json");
      return;
    }
    res.set_content(R"({"data":[{"id":"e2e-alpha"},{"id":"e2e-beta"}]})", "application/json");
  });
  service.Post("/chat/completions", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"model":"e2e-beta","choices":[{"message":{"role":"assistant","content":"ok"}}]})",
                    "application/json");
  });
  std::vector<std::pair<std::string, std::string>> env = {
      {"HOME", home.root().string()},
      {"XDG_CONFIG_HOME", home.configHome().string()},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
      {"ZELVIK_NVIDIA_URL", service.URL()},
  };
  for (const char* name :
       {"ZELVIK_NPM_REGISTRY_URL", "ZELVIK_AGENTROUTER_URL", "ZELVIK_CEREBRAS_URL", "ZELVIK_GROQ_URL",
        "ZELVIK_OMNIROUTE_URL", "ZELVIK_CLIPROXY_URL", "ZELVIK_GITHUB_URL", "ZELVIK_GEEKAI_URL",
        "ZELVIK_JINA_READER_URL", "ZELVIK_JINA_SEARCH_URL", "ZELVIK_DUCKDUCKGO_URL", "ZELVIK_DUCKDUCKGO_HTML_URL",
        "ZELVIK_DEVIN_URL", "ZELVIK_YOUCOM_URL"}) {
    env.emplace_back(name, "http://127.0.0.1:1");
  }
  TmuxSession tmux(std::string(ZELVIK_BINARY), 120, 40, env);
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor("Новый чат", 15s, &screen)) << screen;
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("▶ Провайдеры", 10s, &screen)) << screen;
  bool onNvidia = false;
  for (int i = 0; i < 8 && !onNvidia; ++i) {
    onNvidia = tmux.WaitFor("▶ NVIDIA NIM", 1s, &screen);
    if (!onNvidia) tmux.SendKeys({"j"});
  }
  ASSERT_TRUE(onNvidia) << screen;
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("API ключ — NVIDIA NIM", 10s, &screen)) << screen;

  // A wrong key is refused by the service; the right one, half typed and half pasted, passes.
  tmux.Type("wrong-key-123");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Ключ недействителен", 10s, &screen)) << screen;
  EXPECT_EQ(screen.find("wrong-key"), std::string::npos) << "the key is masked";
  for (int i = 0; i < 13; ++i) tmux.SendKeys({"BSpace"});
  std::string key(kKey);
  tmux.Type(key.substr(0, 6));
  tmux.Type("\x1b[200~" + key.substr(6) + "\n\x1b[201~");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Выберите модель — NVIDIA NIM", 15s, &screen)) << screen;
  ASSERT_TRUE(tmux.WaitFor("e2e-beta", 15s, &screen)) << screen;
  EXPECT_EQ(screen.find(kKey), std::string::npos);

  tmux.SendKeys({"j", "Enter"});
  bool inChat = false;
  for (auto deadline = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < deadline;) {
    screen = tmux.Capture();
    // The chat names the chosen model (a stand-in chat screen shows only "Chat").
    bool chatShown = screen.find("e2e-beta") != std::string::npos || screen.find("Chat") != std::string::npos;
    if (screen.find("Выберите модель") == std::string::npos && chatShown) {
      inChat = true;
      break;
    }
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(inChat) << screen;
  tmux.SendKeys({"C-c"});
  ASSERT_TRUE(tmux.WaitFor("EXIT=0", 10s, &screen)) << screen;

  // The access check asked for the chosen model, and the key went only where it belongs.
  bool preflighted = false;
  for (const auto& request : service.Requests()) {
    preflighted |= request.method == "POST" && request.body.find("e2e-beta") != std::string::npos;
  }
  EXPECT_TRUE(preflighted);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.root())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find(kKey), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace zelvik
