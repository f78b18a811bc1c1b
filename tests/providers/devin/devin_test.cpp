// The Devin provider against a loopback stand-in of Devin's version-1 session API, shaped
// the way Devin answers: a session holds one list of messages ("initial_user_message",
// "user_message", "devin_message"), Devin acknowledges a message first ("on it") and posts
// its result later in the same list, and `status_enum` says whether it is still working
// ("working") or has left the word to the user ("blocked", "finished", "expired", a
// suspend state). Each GET of a session takes the next scripted state.
#include "providers/devin/devin.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/text.h"
#include "net/status_error.h"
#include "providers/devin/session_text.h"
#include "providers/devin/turn.h"
#include "support/chunk_reader.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace zelvik::providers::devin {
namespace {

using namespace std::chrono_literals;
using providers::testing::ReadAnswer;
using zelvik::testing::LoopbackServer;

// One answer of the details endpoint.
// NOLINTNEXTLINE(bugprone-exception-escape): false positive, the implicit move of a Json member is noexcept.
struct Step {
  int status = 200;
  Json body;
  bool cut = false;  // the connection drops in the middle of the body
};

Json message(const std::string& type, const std::string& text, int event) {
  return Json{{"type", type},
              {"event_id", "evt-" + std::to_string(event)},
              {"message", text},
              {"timestamp", "2025-05-01T10:00:0" + std::to_string(event % 10) + "Z"},
              {"origin", type == "devin_message" ? "devin" : "api"}};
}
Json prompt(const std::string& text) { return message("initial_user_message", text, 0); }
Json userSays(const std::string& text, int event = 1) { return message("user_message", text, event); }
Json devinSays(const std::string& text, int event = 2) { return message("devin_message", text, event); }

// Session details as Devin returns them.
Json details(const std::string& statusEnum, Json messages, const std::string& id = "devin-1") {
  return Json{{"session_id", id},
              {"status", statusEnum == "working" ? "running" : statusEnum},
              {"status_enum", statusEnum},
              {"title", "A task"},
              {"created_at", "2025-05-01T10:00:00Z"},
              {"updated_at", "2025-05-01T10:00:09Z"},
              {"snapshot_id", nullptr},
              {"playbook_id", nullptr},
              {"tags", Json::array()},
              {"pull_request", nullptr},
              {"structured_output", nullptr},
              {"messages", std::move(messages)}};
}

// The stand-in. Creating a session answers "devin-<n>" and its web link; each GET of a
// session takes the next scripted step, the last one repeating.
class FakeDevin {
 public:
  FakeDevin() {
    server.Get("/v1/sessions", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      if (listStatus != 200) {
        res.status = listStatus;
        res.set_content(listBody, "application/json");
        return;
      }
      if (req.get_header_value("Authorization") != "Bearer " + key) {
        res.status = 401;
        res.set_content(R"({"detail":"Unauthorized"})", "application/json");
        return;
      }
      res.set_content(R"({"sessions":[]})", "application/json");
    });
    server.Post("/v1/sessions", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu);
      ++created;
      std::string id = createdID.empty() ? "devin-" + std::to_string(created) : createdID;
      res.set_content(json::Dump(Json{{"session_id", id},
                                      {"url", "https://app.example/sessions/" + std::to_string(created)},
                                      {"is_new_session", true}}),
                      "application/json");
    });
    server.Post(R"(/v1/sessions/([^/]+)/message)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"detail":"Message sent"})", "application/json");
    });
    server.Get(R"(/v1/sessions/([^/]+))", [this](const httplib::Request&, httplib::Response& res) {
      Step step;
      {
        std::lock_guard lock(mu);
        if (script.empty()) {
          res.status = 500;
          return;
        }
        step = script[std::min(next, script.size() - 1)];
        ++next;
        ++polls;
      }
      res.status = step.status;
      auto body = json::Dump(step.body);
      if (step.cut) {
        zelvik::testing::StreamPieces(res, {body.substr(0, body.size() / 2)}, true, "application/json");
        return;
      }
      res.set_content(body, "application/json");
    });
  }

  void Script(std::vector<Step> steps) {
    std::lock_guard lock(mu);
    script = std::move(steps);
    next = 0;
  }
  int Polls() {
    std::lock_guard lock(mu);
    return polls;
  }
  std::vector<zelvik::testing::RecordedRequest> Requests(const std::string& method, const std::string& path) const {
    std::vector<zelvik::testing::RecordedRequest> out;
    for (auto& r : server.Requests()) {
      if (r.method == method && r.path == path) out.push_back(r);
    }
    return out;
  }

  LoopbackServer server;
  std::mutex mu;
  std::vector<Step> script;
  std::size_t next = 0;
  int polls = 0;
  int created = 0;
  std::string createdID;  // answered instead of "devin-<n>" when set
  std::string key = "apk_user_secret";
  int listStatus = 200;
  std::string listBody;
};

Settings fastSettings(const std::string& url) {
  Settings s;
  s.BaseURL = url;
  s.PollInterval = 10ms;
  s.AnswerWaitLimit = 20s;
  s.RequestTimeout = 10s;
  return s;
}

ChatRequest conversation(const std::vector<std::pair<std::string, std::string>>& messages) {
  ChatRequest request;
  request.Model = "devin";
  for (auto& [role, content] : messages) request.Messages.push_back({role, content, "", {}});
  return request;
}

struct Outcome {
  std::string text;
  Error err;
  std::vector<std::string> progress;  // the status lines before the final chunk
};

Outcome ask(Provider& provider, const ChatRequest& request, const Context& ctx = Context::Background()) {
  auto started = provider.Chat(ctx, request);
  EXPECT_TRUE(started.ok()) << started.err.Message();
  if (!started.ok()) return {"", started.err, {}};
  auto answer = ReadAnswer(started.value, true, 30s);
  EXPECT_FALSE(answer.timedOut);
  EXPECT_TRUE(answer.closed);
  Outcome out;
  for (std::size_t i = 0; i < answer.chunks.size(); ++i) {
    const auto& chunk = answer.chunks[i];
    if (i + 1 < answer.chunks.size()) {
      EXPECT_TRUE(chunk.Delta.empty() && !chunk.Done && !chunk.Err) << "only status lines before the final chunk";
      out.progress.push_back(chunk.StatusLine);
    }
  }
  EXPECT_FALSE(answer.chunks.empty());
  if (answer.chunks.empty()) return out;
  EXPECT_TRUE(answer.chunks.back().Done);
  out.text = answer.chunks.back().Delta;
  out.err = answer.chunks.back().Err;
  return out;
}

TEST(DevinKeyFormat, PrefixesDecideWithoutRegardToCase) {
  Settings s;
  struct Case {
    std::string key;
    std::string error;  // empty: accepted
  } cases[] = {
      {"apk_user_abc", ""},
      {"  APK_USER_ABC ", ""},
      {"Apk_abc", ""},
      {"", "Devin: API key is empty"},
      {"   ", "Devin: API key is empty"},
      {"cog_abc", "Devin v1 требует legacy key с префиксом apk_user_ или apk_ (service-user cog_* не подходит)"},
      {"COG_abc", "Devin v1 требует legacy key с префиксом apk_user_ или apk_ (service-user cog_* не подходит)"},
      {"sk-abc", "Devin v1 ожидает ключ формата apk_user_... или apk_..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validateLegacyKeyFormat(s, c.key).Message(), c.error) << c.key;
  }
  // The prefixes are settings: another deployment's prefixes are named in the texts.
  s.LegacyUserPrefix = "xk_user_";
  s.LegacyPrefix = "xk_";
  EXPECT_EQ(validateLegacyKeyFormat(s, "apk_1").Message(), "Devin v1 ожидает ключ формата xk_user_... или xk_...");
  EXPECT_TRUE(validateLegacyKeyFormat(s, "xk_1").ok());
}

TEST(DevinSessionText, TextOfAnyValue) {
  struct Case {
    const char* json;
    std::string text;
  } cases[] = {
      {"null", ""},
      {R"("  hi  ")", "hi"},
      {"3", "3"},
      {"true", "true"},
      {R"({"content":"  ","text":"second"})", "second"},
      {R"({"message":{"output":"deep"}})", "deep"},
      {R"({"a":"one","b":"","c":"two"})", "one\ntwo"},
      {R"(["x", null, {"answer":"y"}, 4])", "x\ny\n4"},
  };
  for (const auto& c : cases) {
    auto parsed = json::Parse(c.json);
    ASSERT_TRUE(parsed.ok()) << c.json;
    EXPECT_EQ(extractTextFromAny(parsed.value), c.text) << c.json;
  }
}

TEST(DevinSessionText, Phases) {
  struct Case {
    std::string statusEnum, status;
    SessionPhase phase;
  } cases[] = {
      {"working", "running", SessionPhase::Working},
      {"resume_requested", "suspended", SessionPhase::Working},
      {"resumed", "", SessionPhase::Working},
      {"Blocked", "", SessionPhase::Ended},
      {"finished", "running", SessionPhase::Ended},
      {"expired", "", SessionPhase::Ended},
      {"suspend_requested", "suspended", SessionPhase::Ended},
      {"suspend_requested_frontend", "running", SessionPhase::Ended},
      {"", " Cancelled ", SessionPhase::Ended},
      {"something_new", "failed", SessionPhase::Ended},
      {"", "running", SessionPhase::Working},
      {"", "", SessionPhase::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sessionPhase(c.statusEnum, c.status), c.phase) << c.statusEnum << "/" << c.status;
  }
}

TEST(DevinSessionText, SafeSessionIDs) {
  for (std::string id : std::vector<std::string>{"devin-0123abcdef", "devin_X", std::string(128, 'a')}) {
    EXPECT_TRUE(isSafeSessionID(id)) << id;
  }
  for (std::string id : std::vector<std::string>{"", "../sessions", "devin-1/message", "a?b=1", "a b", "a%2F",
                                                 "devin-1\n", "ü", std::string(129, 'a')}) {
    EXPECT_FALSE(isSafeSessionID(id)) << id;
  }
}

TEST(DevinSessionText, SanitizeForTerminal) {
  EXPECT_EQ(sanitizeForTerminal("a\r\nb\rc\td\u00a0e"), "a\nb\nc    d e");
  EXPECT_EQ(sanitizeForTerminal("ok\xff\xfe\x80 then\xc3"), "ok? then?");
  EXPECT_EQ(sanitizeForTerminal("\r\r\n"), "\n\n");
}

// A follow-up into a session that waits for the user: the turn is over only after Devin
// has taken the message up, and only its messages after the post count.
TEST(DevinTurn, FollowUpIntoABlockedSession) {
  const Json before = Json::array({prompt("one"), devinSays("first answer")});
  Turn turn(turnStartOf(details("blocked", before)));
  auto posted = before;
  posted.push_back(userSays("two", 3));
  EXPECT_TRUE(turn.Observe(details("blocked", posted)).empty());
  EXPECT_FALSE(turn.Ended()) << "still showing the state from before the post";
  auto acknowledged = posted;
  acknowledged.push_back(devinSays("On it!", 4));
  EXPECT_EQ(turn.Observe(details("working", acknowledged)), std::vector<std::string>{"On it!"});
  EXPECT_TRUE(turn.Observe(details("working", acknowledged)).empty()) << "each message is reported once";
  auto answered = acknowledged;
  answered.push_back(devinSays("  second answer\n", 5));
  EXPECT_EQ(turn.Observe(details("blocked", answered)), std::vector<std::string>{"second answer"});
  EXPECT_TRUE(turn.Ended());
  EXPECT_EQ(turn.Answer(), "second answer");
}

TEST(DevinTurn, EndingsWithoutAMessage) {
  // A session that posts nothing but fills its structured output answers with it.
  Turn structured(TurnStart{});
  auto end = details("finished", Json::array({prompt("do it")}));
  end["structured_output"] = Json{{"summary", "done it"}};
  structured.Observe(end);
  ASSERT_TRUE(structured.Ended());
  EXPECT_EQ(structured.Answer(), "done it");

  // A structured output that was there before the post is no answer to it.
  auto old = details("blocked", Json::array({prompt("x")}));
  old["structured_output"] = Json{{"summary", "old"}};
  Turn stale(turnStartOf(old));
  auto moved = old;
  moved["status_enum"] = "finished";
  moved["status"] = "finished";
  stale.Observe(moved);
  ASSERT_TRUE(stale.Ended()) << "a changed state shows the message was taken up";
  EXPECT_EQ(stale.Answer(), "");

  // Messages of every other kind are skipped; a list read again from a shorter end reports
  // only what is new.
  Turn turn(TurnStart{});
  EXPECT_TRUE(turn.Observe(details("working", Json::array({prompt("p"), Json{{"type", "user_message"}}}))).empty());
  EXPECT_TRUE(turn.Observe(details("working", Json::array())).empty());
  EXPECT_EQ(turn.Observe(details("suspend_requested", Json::array({devinSays("late")}))),
            std::vector<std::string>{"late"});
  EXPECT_TRUE(turn.Ended());
}

TEST(DevinChat, AnswerIsDevinsLastMessageOnceItStopsWorking) {
  FakeDevin fake;
  fake.Script({
      {200, details("working", Json::array({prompt("fix the build")}))},
      {200, details("working", Json::array({prompt("fix the build"), devinSays("On it! I'll take a look.")}))},
      {200, details("working", Json::array({prompt("fix the build"), devinSays("On it! I'll take a look.")}))},
      {200, details("blocked", Json::array({prompt("fix the build"), devinSays("On it! I'll take a look."),
                                            devinSays("Fixed:\r\n\tthe\u00a0build", 3)}))},
  });
  Provider provider(fake.key, fastSettings(fake.server.URL()));
  auto out = ask(provider, conversation({{"system", "be brief"}, {"user", "fix the build"}}));
  ASSERT_TRUE(out.err.ok()) << out.err.Message();
  EXPECT_EQ(out.text, "Сессия Devin: https://app.example/sessions/1\n\nFixed:\n    the build");
  EXPECT_EQ(out.progress, std::vector<std::string>{"running Devin: On it! I'll take a look...."});
  EXPECT_EQ(fake.Polls(), 4);
  EXPECT_EQ(provider.ConversationID(), "devin-1");

  auto creates = fake.Requests("POST", "/v1/sessions");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].body, R"({"prompt":"fix the build","idempotent":false})") << "nothing but the last user text";
  EXPECT_EQ(creates[0].Header("Authorization"), "Bearer apk_user_secret");
}

TEST(DevinChat, FollowUpsGoIntoTheSessionAndNewChatsStartANewOne) {
  FakeDevin fake;
  const Json first = Json::array({prompt("one"), devinSays("first answer")});
  fake.Script({{200, details("blocked", first)}});
  Provider provider(fake.key, fastSettings(fake.server.URL()));
  ASSERT_EQ(ask(provider, conversation({{"user", "one"}})).text,
            "Сессия Devin: https://app.example/sessions/1\n\nfirst answer");

  auto posted = first;
  posted.push_back(userSays("two", 3));
  auto acknowledged = posted;
  acknowledged.push_back(devinSays("Looking into it", 4));
  auto answered = acknowledged;
  answered.push_back(devinSays("second answer", 5));
  fake.Script({
      {200, details("blocked", first)},   // before posting
      {200, details("blocked", posted)},  // not taken up yet
      {200, details("working", acknowledged)},
      {200, details("blocked", answered)},
  });
  auto out = ask(provider, conversation({{"user", "one"}, {"assistant", "first answer"}, {"user", "two"}}));
  ASSERT_TRUE(out.err.ok()) << out.err.Message();
  EXPECT_EQ(out.text, "second answer") << "the link came with the first answer";
  EXPECT_EQ(out.progress, std::vector<std::string>{"running Devin: Looking into it..."});
  auto sent = fake.Requests("POST", "/v1/sessions/devin-1/message");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"message":"two"})");
  EXPECT_EQ(fake.Requests("POST", "/v1/sessions").size(), 1u) << "no second session";

  // A fresh chat (one user message after a system prompt) starts a session of its own.
  fake.Script({{200, details("blocked", Json::array({prompt("again"), devinSays("new chat")}), "devin-2")}});
  EXPECT_EQ(ask(provider, conversation({{"system", "s"}, {"user", "again"}})).text,
            "Сессия Devin: https://app.example/sessions/2\n\nnew chat");
  EXPECT_EQ(fake.Requests("POST", "/v1/sessions").size(), 2u);
  EXPECT_EQ(provider.ConversationID(), "devin-2");
}

TEST(DevinChat, ResumedConversationGoesOnInItsSavedSession) {
  FakeDevin fake;
  const Json earlier = Json::array({prompt("one"), devinSays("first answer")});
  auto posted = earlier;
  posted.push_back(userSays("go on", 3));
  posted.push_back(devinSays("went on", 4));
  fake.Script({{200, details("blocked", earlier, "devin-77")}, {200, details("blocked", posted, "devin-77")}});
  // A provider of a later run of the program, handed the saved conversation state.
  Provider provider(fake.key, fastSettings(fake.server.URL()));
  provider.SetConversationID(" devin-77 ");
  EXPECT_EQ(provider.ConversationID(), "devin-77");
  auto out = ask(provider, conversation({{"user", "one"}, {"assistant", "first answer"}, {"user", "go on"}}));
  ASSERT_TRUE(out.err.ok()) << out.err.Message();
  EXPECT_EQ(out.text, "went on");
  EXPECT_EQ(fake.Requests("POST", "/v1/sessions/devin-77/message").size(), 1u);
  EXPECT_TRUE(fake.Requests("POST", "/v1/sessions").empty()) << "no new session, no usage spent on one";

  provider.ResetConversation();
  EXPECT_EQ(provider.ConversationID(), "");
}

TEST(DevinChat, SessionIDsThatWouldChangeTheAddressAreRefused) {
  FakeDevin fake;
  Provider provider(fake.key, fastSettings(fake.server.URL()));
  // From a saved file: refused, so the resumed chat starts a session of its own rather than
  // posting anywhere else.
  for (std::string bad :
       std::vector<std::string>{"../../v1/secrets", "devin-1/message?x=1", "devin 1", "devin-1%2F.."}) {
    provider.SetConversationID("devin-old");
    provider.SetConversationID(bad);
    EXPECT_EQ(provider.ConversationID(), "") << bad;
  }
  fake.Script({{200, details("blocked", Json::array({prompt("q"), devinSays("fresh")}))}});
  auto out = ask(provider, conversation({{"user", "q0"}, {"assistant", "a0"}, {"user", "q"}}));
  ASSERT_TRUE(out.err.ok()) << out.err.Message();
  EXPECT_EQ(fake.Requests("POST", "/v1/sessions").size(), 1u);

  // From the service: refused before any request uses it.
  {
    std::lock_guard lock(fake.mu);
    fake.createdID = "../../v1/other";
  }
  auto before = fake.server.Requests().size();
  out = ask(provider, conversation({{"user", "new"}}));
  EXPECT_EQ(out.err.Message(), R"(Devin v1: unusable session_id "../../v1/other" in create response)");
  EXPECT_EQ(fake.server.Requests().size(), before + 1) << "only the create request went out";
  EXPECT_EQ(provider.ConversationID(), "");
}

TEST(DevinChat, TurnsThatEndWithoutText) {
  FakeDevin fake;
  fake.Script({
      {200, details("working", Json::array({prompt("do it")}))},
      {200, details("finished", Json::array({prompt("do it")}))},
  });
  Provider provider(fake.key, fastSettings(fake.server.URL()));
  auto out = ask(provider, conversation({{"user", "do it"}}));
  EXPECT_EQ(out.err.Message(),
            "Devin session ended (finished) without text output in API response. Open session: "
            "https://app.example/sessions/1");
  EXPECT_EQ(out.text, "");

  // A follow-up into a session that sits "blocked" with its earlier answer: that state is
  // no verdict until the session has been seen working on the new message.
  const Json earlier = Json::array({prompt("do it"), devinSays("done before")});
  fake.Script({{200, details("blocked", earlier, "devin-2")}});
  ASSERT_TRUE(ask(provider, conversation({{"user", "do it"}})).err.ok());
  fake.Script({
      {200, details("blocked", earlier, "devin-2")},  // before posting
      {200, details("blocked", earlier, "devin-2")},
      {200, details("blocked", earlier, "devin-2")},
      {200, details("working", earlier, "devin-2")},
      {200, details("blocked", earlier, "devin-2")},
  });
  int before = fake.Polls();
  out = ask(provider, conversation({{"user", "do it"}, {"assistant", "done before"}, {"user", "and more"}}));
  EXPECT_EQ(out.err.Message(),
            "Devin session ended (blocked) without text output in API response. Open session: "
            "https://app.example/sessions/2");
  EXPECT_EQ(fake.Polls() - before, 5);
}

TEST(DevinChat, TransientPollFailuresAreSkippedOthersEndTheWait) {
  FakeDevin fake;
  fake.Script({
      {200, details("working", Json::array({prompt("go")})), true},  // body cut short
      {503, Json{{"detail", "busy"}}},
      {200, details("blocked", Json::array({prompt("go"), devinSays("made it")}))},
  });
  Provider provider(fake.key, fastSettings(fake.server.URL()));
  auto out = ask(provider, conversation({{"user", "go"}}));
  ASSERT_TRUE(out.err.ok()) << out.err.Message();
  EXPECT_EQ(out.text, "Сессия Devin: https://app.example/sessions/1\n\nmade it");

  fake.Script({
      {200, details("working", Json::array({prompt("go again")}))},
      {404, Json{{"detail", "Session not found"}}},
      {200, details("blocked", Json::array({prompt("go again"), devinSays("too late")}))},
  });
  out = ask(provider, conversation({{"user", "go again"}}));
  EXPECT_EQ(out.err.Message(), "Devin v1 get session: not found (404) - session_id не найден");
  ASSERT_NE(out.err.As<net::HTTPStatusError>(), nullptr) << "the status stays inside";
  EXPECT_EQ(out.err.As<net::HTTPStatusError>()->Status, 404);
}

TEST(DevinChat, WaitLimitIsASettingAndTheSessionLinkComesWithTheTimeout) {
  FakeDevin fake;
  fake.Script({{200, details("working", Json::array({prompt("hang"), devinSays("On it!")}))}});
  zelvik::testing::ScopedEnv env;
  env.Set("ZELVIK_DEVIN_URL", fake.server.URL());
  auto provider = New(fake.key, 300ms);
  auto out = ask(*provider, conversation({{"user", "hang"}}));
  EXPECT_EQ(out.err.Message(),
            "timed out waiting for Devin response (session goes on: https://app.example/sessions/1): context "
            "deadline exceeded");
  EXPECT_TRUE(out.err.Is(ErrorKind::DeadlineExceeded));
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(out.progress, std::vector<std::string>{"running Devin: On it!..."}) << "the acknowledgement, once";

  // The turn ending just as the limit passes is caught by the last read.
  FakeDevin late;
  late.Script({{200, details("blocked", Json::array({prompt("hang"), devinSays("just in time")}))}});
  auto settings = fastSettings(late.server.URL());
  settings.PollInterval = 1h;  // no poll before the limit: only the last read sees it
  settings.AnswerWaitLimit = 50ms;
  Provider patient(late.key, settings);
  out = ask(patient, conversation({{"user", "hang"}}));
  ASSERT_TRUE(out.err.ok()) << out.err.Message();
  EXPECT_EQ(out.text, "Сессия Devin: https://app.example/sessions/1\n\njust in time");
  EXPECT_EQ(late.Polls(), 1);
}

TEST(DevinChat, CallerDeadlineBoundsTheWait) {
  FakeDevin fake;
  fake.Script({{200, details("working", Json::array({prompt("x")}))}});
  auto settings = fastSettings(fake.server.URL());
  settings.AnswerWaitLimit = 1h;  // only the caller's deadline can end this wait in time
  Provider provider(fake.key, settings);
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 300ms);
  auto started = provider.Chat(ctx, conversation({{"user", "x"}}));
  ASSERT_TRUE(started.ok());
  // The caller's deadline ends the wait, and the reader still hears why.
  auto answer = ReadAnswer(started.value, true, 30s);
  EXPECT_FALSE(answer.timedOut);
  EXPECT_TRUE(answer.closed);
  ASSERT_EQ(answer.chunks.size(), 1u);
  EXPECT_TRUE(answer.Err().Is(ErrorKind::DeadlineExceeded)) << answer.Err().Message();
  EXPECT_TRUE(answer.Err().Message().starts_with("timed out waiting for Devin response")) << answer.Err().Message();
  cancel();
}

TEST(DevinChat, NoUserMessageIsRefusedAtOnce) {
  FakeDevin fake;
  Provider provider(fake.key, fastSettings(fake.server.URL()));
  auto started = provider.Chat(Context::Background(), conversation({{"system", "s"}, {"user", "  "}}));
  EXPECT_EQ(started.err.Message(), "no user message to send to Devin");
  EXPECT_TRUE(fake.server.Requests().empty());
}

TEST(DevinHealth, StatusesBecomeDevinTexts) {
  FakeDevin fake;
  Provider provider(fake.key, fastSettings(fake.server.URL()));
  EXPECT_TRUE(provider.CheckHealth(Context::Background()).ok());
  EXPECT_TRUE(provider.ValidateKey(Context::Background(), " apk_user_secret ").ok());
  EXPECT_EQ(fake.server.Requests().back().path, "/v1/sessions");

  struct Case {
    int status;
    std::string body;
    std::string text;
  } cases[] = {
      {401, "{}", "Devin v1 list sessions: unauthorized (401) - проверьте legacy API key apk_user_/apk_"},
      {403, R"({"detail":"Unauthorized for v1"})",
       "Devin v1 list sessions: forbidden (403) - ключ не имеет доступа к v1 endpoints"},
      {403, R"({"detail":"nope"})", "Devin v1 list sessions: forbidden (403)"},
      {402, "{}", "Devin v1 list sessions: payment required (402) - проверьте биллинг"},
      {429, "{}", "Devin v1 list sessions: rate limited (429)"},
      {500, R"({"detail":"boom"})", "Devin v1 list sessions: 500 Server Error: boom"},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(fake.mu);
      fake.listStatus = c.status;
      fake.listBody = c.body;
    }
    EXPECT_EQ(provider.ValidateKey(Context::Background(), "apk_other").Message(), c.text) << c.status;
  }
  // The stored key is not touched by validation, and a bad format never reaches the network.
  auto before = fake.server.Requests().size();
  EXPECT_EQ(provider.ValidateKey(Context::Background(), "cog_x").Kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(fake.server.Requests().size(), before);
}

TEST(DevinHealth, ModelsNeedAReachableService) {
  FakeDevin fake;
  Provider provider(fake.key, fastSettings(fake.server.URL()));
  auto models = provider.ListModels(Context::Background());
  ASSERT_TRUE(models.ok()) << models.err.Message();
  ASSERT_EQ(models.value.size(), 1u);
  EXPECT_EQ(models.value[0].ID, "devin");
  EXPECT_EQ(models.value[0].Name, "Devin");

  std::string closedURL;
  {
    LoopbackServer gone;
    closedURL = gone.URL();
  }
  Provider unreachable("apk_x", fastSettings(closedURL));
  auto failed = unreachable.ListModels(Context::Background());
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.err.Message().starts_with("failed to connect to Devin API v1: Devin v1 list sessions: "))
      << failed.err.Message();
  EXPECT_TRUE(failed.err.Is(ErrorKind::ConnectionRefused));
}

TEST(DevinHealth, HostComesFromItsSetting) {
  FakeDevin fake;
  zelvik::testing::ScopedEnv env;
  env.Set("ZELVIK_DEVIN_URL", fake.server.URL() + "/");
  auto provider = New(" " + fake.key + " ");
  EXPECT_TRUE(provider->CheckHealth(Context::Background()).ok());
  EXPECT_EQ(fake.server.Requests().size(), 1u);
  provider->SetKey("apk_wrong");
  EXPECT_FALSE(provider->CheckHealth(Context::Background()).ok());
}

}  // namespace
}  // namespace zelvik::providers::devin
