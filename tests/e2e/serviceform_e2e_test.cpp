// The whole program in tmux: a custom service pointing at a loopback OpenAI-style server
// is added through Settings and the service form (identifier, name, address, key, live
// model-list test, save), then chosen in the service picker and chatted with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/loopback_server.h"
#include "support/temp_home.h"
#include "support/tmux.h"

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using zelvik::testing::TmuxSession;

// The one key the loopback service accepts. Later checks require that it never appears on the step
// 7 summary or in any file under the temporary home.
constexpr const char* kKey = "sk-loopback-e2e-4242";

// Presses `key` until `text` shows (at most `tries` times); true when it did.
bool moveUntil(TmuxSession& tmux, const std::string& text, const std::string& key, int tries, std::string* screen) {
  // Each round first waits up to 700 ms for the text and only then presses the key, so a cursor
  // already on the target is not moved past it. With tries = 12 that is at most 12 presses and 13
  // waits.
  for (int i = 0; i < tries; ++i) {
    if (tmux.WaitFor(text, 700ms, screen)) return true;
    tmux.SendKeys({key});
  }
  // One last wait after the final press, so the press made in the last round is still checked.
  return tmux.WaitFor(text, 700ms, screen);
}

TEST(ServiceFormEndToEnd, AddACustomServiceThenChatWithIt) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  zelvik::testing::TempHome home;
  zelvik::testing::LoopbackServer service;
  // Both handlers share this check: any Authorization header other than exactly "Bearer " followed
  // by the key is answered with 401.
  auto authorised = [](const httplib::Request& req) {
    return req.get_header_value("Authorization") == std::string("Bearer ") + kKey;
  };
  service.Get("/v1/models", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req)) {
      res.status = 401;
      // This message is what the form must show next to "Connection failed" when the wrong key is
      // tried.
      res.set_content(R"({"error":{"message":"invalid api key"}})", "application/json");
      return;
    }
    // A single model, which the picker must list once the new service is chosen.
    res.set_content(R"({"data":[{"id":"loop-model"}]})", "application/json");
  });
  service.Post("/v1/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req)) {
      res.status = 401;
      res.set_content(R"({"error":{"message":"invalid api key"}})", "application/json");
      return;
    }
    // A body without "stream":true gets one plain JSON reply. A streaming request gets server-sent
    // events, whose two deltas join into "Loopback says hello", the text the chat must show.
    if (req.body.find("\"stream\":true") == std::string::npos) {
      res.set_content(R"({"model":"loop-model","choices":[{"message":{"role":"assistant","content":"ok"}}]})",
                      "application/json");
      return;
    }
    res.set_content(
        "data: {\"choices\":[{\"delta\":{\"content\":\"Loopback \"}}]}\n\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\"says hello\"}}]}\n\n"
        "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"
        "data: [DONE]\n\n",
        "text/event-stream");
  });
  // PATH is limited to a folder under the temporary home plus /usr/bin and /bin, and the bus
  // address names a socket path that does not exist.
  std::vector<std::pair<std::string, std::string>> env = {
      {"HOME", home.root().string()},
      {"XDG_CONFIG_HOME", home.configHome().string()},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
      {"PATH", (home.root() / "no-programs").string() + ":/usr/bin:/bin"},
  };
  // Every listed service address points at port 1 on loopback, so start-up checks against those
  // services get a closed port instead of going out to the network.
  for (const char* name :
       {"ZELVIK_NPM_REGISTRY_URL", "ZELVIK_AGENTROUTER_URL", "ZELVIK_CEREBRAS_URL", "ZELVIK_GROQ_URL",
        "ZELVIK_NVIDIA_URL", "ZELVIK_OMNIROUTE_URL", "ZELVIK_CLIPROXY_URL", "ZELVIK_GITHUB_URL", "ZELVIK_GEEKAI_URL",
        "ZELVIK_JINA_READER_URL", "ZELVIK_JINA_SEARCH_URL", "ZELVIK_DUCKDUCKGO_URL", "ZELVIK_DUCKDUCKGO_HTML_URL",
        "ZELVIK_DEVIN_URL", "ZELVIK_YOUCOM_URL", "ZELVIK_WORKOS_URL", "ZELVIK_DUST_URL", "ZELVIK_DUST_EU_URL"}) {
    env.emplace_back(name, "http://127.0.0.1:1");
  }
  TmuxSession tmux(std::string(ZELVIK_BINARY), 120, 40, env);
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor("Новый чат", 15s, &screen)) << screen;
  // From the top of the welcome menu, two moves down and Enter open Settings.
  tmux.SendKeys({"j", "j", "Enter"});
  ASSERT_TRUE(tmux.WaitFor("Settings", 10s, &screen)) << screen;
  // Tab moves to the part of Settings that holds the custom services list.
  tmux.SendKeys({"Tab"});
  ASSERT_TRUE(tmux.WaitFor("-- Custom Services --", 5s, &screen)) << screen;
  // The leading "> " marks the highlighted row, so this waits until the cursor itself is on the
  // add entry, moving down at most 12 times.
  ASSERT_TRUE(moveUntil(tmux, ">   [+ Add Service]", "j", 12, &screen)) << screen;
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Add Custom Service", 10s, &screen)) << screen;
  ASSERT_TRUE(tmux.WaitFor("Step 1 of 7", 5s, &screen)) << screen;

  // The identifier typed here, "loop", is also the part checked later inside the key reference
  // stored in services.json.
  tmux.Type("loop");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Step 2 of 7", 5s, &screen)) << screen;
  tmux.Type("Loopback Chat");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Step 3 of 7", 5s, &screen)) << screen;
  // The full completions address is typed here, yet the step 7 summary is expected to show only
  // the base ending in /v1.
  tmux.Type(service.URL() + "/v1/chat/completions");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Step 4 of 7", 5s, &screen)) << screen;
  // Enter alone accepts step 4 without typing anything.
  tmux.SendKeys({"Enter"});  // api_key
  ASSERT_TRUE(tmux.WaitFor("Step 5 of 7", 5s, &screen)) << screen;

  // A wrong key fails the live test with the service's answer; Esc, the right key, pass.
  tmux.Type("sk-wrong");
  // Enter here runs the live model-list test with "sk-wrong", which the server answers with 401.
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Connection failed", 15s, &screen)) << screen;
  EXPECT_NE(screen.find("invalid api key"), std::string::npos) << screen;
  // Escape closes the failure and returns to step 5 with the typed text still in the field.
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(tmux.WaitFor("Step 5 of 7", 5s, &screen)) << screen;
  // Eight backspaces remove exactly the eight characters of "sk-wrong" before the right key is
  // typed.
  for (int i = 0; i < 8; ++i) tmux.SendKeys({"BSpace"});
  tmux.Type(kKey);
  tmux.SendKeys({"Enter"});
  // Only one Enter is sent, so a passing test must carry the form from step 5 on to step 7 by
  // itself.
  ASSERT_TRUE(tmux.WaitFor("Step 7 of 7", 15s, &screen)) << screen;
  EXPECT_NE(screen.find("URL:     " + service.URL() + "/v1"), std::string::npos) << screen;
  // The summary must not draw the key itself.
  EXPECT_EQ(screen.find(kKey), std::string::npos) << screen;
  // Enter on the summary saves the service.
  tmux.SendKeys({"Enter"});

  // Saved: the service picker, rebuilt, offers the new service.
  ASSERT_TRUE(tmux.WaitFor("▶ Провайдеры", 15s, &screen)) << screen;
  // Up to 20 moves down bring the marker onto the newly saved service.
  ASSERT_TRUE(moveUntil(tmux, "▶ Loopback Chat", "j", 20, &screen)) << screen;
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("loop-model", 15s, &screen)) << screen;
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Start a chat", 15s, &screen)) << screen;
  tmux.Type("hello loop");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Loopback says hello", 15s, &screen)) << screen;
  // Ctrl+C ends the program, and waiting for EXIT=0 requires a zero exit status.
  tmux.SendKeys({"C-c"});
  ASSERT_TRUE(tmux.WaitFor("EXIT=0", 10s, &screen)) << screen;

  // The chat went to the loopback service with the saved key, and the key is nowhere on
  // disk in the clear (services.json names only where it is kept).
  bool chatted = false;
  // Any one POST that carries the typed message and the right bearer header sets the flag. The
  // model-list and wrong-key requests do not.
  for (const auto& request : service.Requests()) {
    chatted |= request.method == "POST" && request.body.find("hello loop") != std::string::npos &&
               request.Header("Authorization") == std::string("Bearer ") + kKey;
  }
  EXPECT_TRUE(chatted);
  bool sawServices = false;
  // Every regular file under the temporary home is read whole, as bytes, and none may contain the
  // key.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.root())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find(kKey), std::string::npos) << entry.path();
    if (entry.path().filename() == "services.json") {
      sawServices = true;
      // services.json must instead hold the reference to where the key is kept, built from the
      // identifier typed at step 1.
      EXPECT_NE(content.find("custom/loop/api_key"), std::string::npos) << content;
    }
  }
  // services.json must exist at all; otherwise the reference check above never ran.
  EXPECT_TRUE(sawServices);
}

}  // namespace
}  // namespace zelvik
