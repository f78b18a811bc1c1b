// `zelvik chat --provider devin` in tmux against a loopback stand-in of Devin's session
// API: Devin acknowledges first and answers later in the same session, the chat shows the
// acknowledgement only as progress and the result as the answer, with the session's link;
// a later run of the program resumes the saved chat and goes on in the same Devin session.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/json.h"
#include "store/sessions/history.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"
#include "support/tmux.h"

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using zelvik::testing::TmuxSession;

constexpr const char* kDevinKey = "apk_user_e2e_0123456789";
constexpr const char* kDevinSession = "devin-5f2a9c";

// One Devin session. Each message starts a turn: Devin acknowledges it on the next poll,
// and posts its result (leaving the word to the user, "blocked") once the test lets it.
class FakeDevin {
 public:
  // The constructor registers every route the fake serves. Handlers run on the server's threads
  // while the test thread calls Release and Created, so every handler and accessor takes mu before
  // touching shared state.
  FakeDevin() {
    server.Post("/v1/sessions", [this](const httplib::Request& req, httplib::Response& res) {
      auto body = json::Parse(req.body);
      std::lock_guard lock(mu);
      ++created;
      // Creating a session replaces the transcript with the opening prompt as its only message and
      // starts the next turn. The turn counter is not reset, so the first creation starts turn 1.
      messages = Json::array({said("initial_user_message", json::GetString(body.value, "prompt"))});
      startTurn();
      // The returned url is the link the test later expects to find on the chat screen.
      res.set_content(json::Dump(Json{{"session_id", kDevinSession},
                                      {"url", std::string("https://app.devin.example/sessions/") + kDevinSession},
                                      {"is_new_session", true}}),
                      "application/json");
    });
    // Only kDevinSession has a message route. Each message is appended to the same transcript and
    // starts the next turn, so a resumed chat's first message becomes turn 2.
    server.Post(std::string("/v1/sessions/") + kDevinSession + "/message",
                [this](const httplib::Request& req, httplib::Response& res) {
                  auto body = json::Parse(req.body);
                  std::lock_guard lock(mu);
                  messages.push_back(said("user_message", json::GetString(body.value, "message")));
                  startTurn();
                  res.set_content(R"({"detail":"Message sent"})", "application/json");
                });
    server.Get(std::string("/v1/sessions/") + kDevinSession, [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu);
      // Each poll advances a turn at most one step. Posted becomes Acknowledged on the first poll
      // after a message. Acknowledged becomes Idle only once released has reached the turn. For
      // example, after the opening prompt the first poll adds "On it! Looking at turn 1." and
      // later polls change nothing until Release(1). The next poll then adds the result and
      // reports blocked.
      if (phase == Phase::Posted) {
        messages.push_back(said("devin_message", "On it! Looking at turn " + std::to_string(turn) + "."));
        phase = Phase::Acknowledged;
      } else if (phase == Phase::Acknowledged && released >= turn) {
        messages.push_back(said("devin_message", "Result of turn " + std::to_string(turn) + ": all fixed."));
        phase = Phase::Idle;
      }
      // Only an idle session reports "blocked". While working, status says "running" and
      // status_enum says "working".
      std::string state = phase == Phase::Idle ? "blocked" : "working";
      res.set_content(json::Dump(Json{{"session_id", kDevinSession},
                                      {"status", state == "working" ? "running" : state},
                                      {"status_enum", state},
                                      {"title", "e2e"},
                                      {"updated_at", "2025-05-01T10:00:00Z"},
                                      {"structured_output", nullptr},
                                      {"messages", messages}}),
                      "application/json");
    });
    // Listing sessions always returns an empty list.
    server.Get("/v1/sessions", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"sessions":[]})", "application/json");
    });
  }

  // Lets Devin post the result of turn `n`.
  void Release(int n) {
    std::lock_guard lock(mu);
    released = n;
  }
  int Created() {
    std::lock_guard lock(mu);
    return created;
  }

  // The server is public so the test can pass its URL to the program and inspect the requests it
  // received.
  testing::LoopbackServer server;

 private:
  enum class Phase { Idle, Posted, Acknowledged };

  // Every message gets a distinct event id (evt-1, evt-2, …) numbered across the whole session,
  // not per turn.
  Json said(const std::string& type, const std::string& text) {
    ++events;
    return Json{{"type", type}, {"event_id", "evt-" + std::to_string(events)}, {"message", text}};
  }
  void startTurn() {
    ++turn;
    phase = Phase::Posted;
  }

  std::mutex mu;
  Json messages = Json::array();
  Phase phase = Phase::Idle;
  int turn = 0;
  int released = 0;
  int created = 0;
  int events = 0;
};

// This puts the program's home and config folders in the temporary home and points the bus at a
// path that does not exist. Devin is routed to the fake, and the other listed services are sent to
// port 1 on the loopback address.
std::vector<std::pair<std::string, std::string>> devinEnvironment(zelvik::testing::TempHome& home, FakeDevin& fake) {
  std::vector<std::pair<std::string, std::string>> env = {
      {"HOME", home.root().string()},
      {"XDG_CONFIG_HOME", home.configHome().string()},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
      {"ZELVIK_DEVIN_URL", fake.server.URL()},
  };
  for (const char* name : {"ZELVIK_NPM_REGISTRY_URL", "ZELVIK_AGENTROUTER_URL", "ZELVIK_CEREBRAS_URL",
                           "ZELVIK_GROQ_URL", "ZELVIK_NVIDIA_URL", "ZELVIK_OMNIROUTE_URL", "ZELVIK_YOUCOM_URL"}) {
    env.emplace_back(name, "http://127.0.0.1:1");
  }
  return env;
}

TEST(DevinEndToEnd, AnswerAfterTheAcknowledgementAndResumeInTheSameSession) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  zelvik::testing::TempHome home;
  FakeDevin fake;
  std::string screen;
  {
    // Naming both provider and model lets the program go from the key screen straight to the chat.
    TmuxSession tmux(std::string(ZELVIK_BINARY) + " chat --provider devin --model devin", 120, 40,
                     devinEnvironment(home, fake));
    ASSERT_TRUE(tmux.WaitFor("API ключ — Devin", 15s, &screen)) << screen;
    tmux.Type(kDevinKey);
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor("Start a chat", 15s, &screen)) << screen;

    tmux.Type("fix the build");
    tmux.SendKeys({"Enter"});
    // Devin's acknowledgement is progress while it works, not the answer.
    ASSERT_TRUE(tmux.WaitFor("Running Devin: On it! Looking at turn 1.", 20s, &screen)) << screen;
    // The release comes only after the progress line is seen, so the result cannot arrive before
    // the acknowledgement is displayed.
    fake.Release(1);
    ASSERT_TRUE(tmux.WaitFor("Result of turn 1: all fixed.", 20s, &screen)) << screen;
    ASSERT_TRUE(tmux.WaitFor("saved", 10s, &screen)) << screen;
    EXPECT_NE(screen.find(std::string("https://app.devin.example/sessions/") + kDevinSession), std::string::npos)
        << screen;
    // Once the answer is shown, the acknowledgement text must be gone from the screen.
    EXPECT_EQ(screen.find("On it!"), std::string::npos) << screen;
    tmux.SendKeys({"C-c"});
    ASSERT_TRUE(tmux.WaitFor("EXIT=0", 10s, &screen)) << screen;
  }
  auto sessions = store::sessions::List();
  ASSERT_TRUE(sessions.ok()) << sessions.err.Message();
  ASSERT_EQ(sessions.value.size(), 1u);
  // The saved chat keeps the Devin session id under this key, and the resumed run relies on it.
  EXPECT_EQ(sessions.value[0].ProviderState.at("dust_conversation_id"), kDevinSession);

  // A later run: the saved chat is resumed and its next message goes to the same session.
  TmuxSession tmux(std::string(ZELVIK_BINARY), 120, 40, devinEnvironment(home, fake));
  ASSERT_TRUE(tmux.WaitFor("Новый чат", 15s, &screen)) << screen;
  // "j" then Enter selects the second menu entry. The following Enter opens the only saved
  // session.
  tmux.SendKeys({"j", "Enter"});
  ASSERT_TRUE(tmux.WaitFor("История сессий", 10s, &screen)) << screen;
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Result of turn 1: all fixed.", 10s, &screen)) << screen;
  tmux.Type("and the tests?");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Running Devin: On it! Looking at turn 2.", 20s, &screen)) << screen;
  fake.Release(2);
  ASSERT_TRUE(tmux.WaitFor("Result of turn 2: all fixed.", 20s, &screen)) << screen;
  tmux.SendKeys({"C-c"});
  ASSERT_TRUE(tmux.WaitFor("EXIT=0", 10s, &screen)) << screen;

  EXPECT_EQ(fake.Created(), 1) << "one Devin session for the whole conversation";
  int posted = 0;
  // Requests covers both runs. The first run's prompt went in the session-creating call, so
  // exactly one message post is expected, the resumed run's.
  for (const auto& request : fake.server.Requests()) {
    if (request.method == "POST" && request.path == std::string("/v1/sessions/") + kDevinSession + "/message") {
      ++posted;
      EXPECT_EQ(request.body, R"({"message":"and the tests?"})");
      EXPECT_EQ(request.Header("Authorization"), std::string("Bearer ") + kDevinKey);
    }
  }
  EXPECT_EQ(posted, 1);
}

}  // namespace
}  // namespace zelvik
