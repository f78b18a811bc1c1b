// The Devin provider against a loopback fake of the session API whose session moves on
// with every poll: answers, follow-ups, ended sessions, failing polls and sessions that
// never answer.
#include "providers/devin/devin.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/text.h"
#include "net/status_error.h"
#include "providers/devin/session_text.h"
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
  // Status the details GET answers with; the body is dumped as JSON whatever the status, so a 503
  // or 404 step still carries its detail object.
  int status = 200;
  Json body;
  bool cut = false;  // the connection drops in the middle of the body
};

// Builds a session-details body whose session_id is always "s1", whatever session the provider
// asked for, since the details handler ignores the id in the path.
Json details(const std::string& status, const std::string& updatedAt, Json messages,
             const std::string& statusEnum = "") {
  Json d{{"session_id", "s1"}, {"status", status}, {"updated_at", updatedAt}, {"messages", std::move(messages)}};
  // An empty statusEnum leaves the field out entirely rather than sending an empty string.
  if (!statusEnum.empty()) d["status_enum"] = statusEnum;
  return d;
}

// The message types mirror the service's: the provider must take only devin_message elements as
// answers, never the user_message that echoes the prompt.
Json devinSays(const std::string& text) { return Json{{"type", "devin_message"}, {"message", text}}; }
Json userSays(const std::string& text) { return Json{{"type", "user_message"}, {"message", text}}; }

// The fake session API. Each GET of a session takes the next scripted step; the last one
// repeats for as long as it is asked for.
class FakeDevin {
 public:
  // Registers the list, create, message and details routes; the details pattern needs a non-empty
  // id segment, so it cannot catch the plain list path.
  FakeDevin() {
    server.Get("/v1/sessions", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      // A non-200 listStatus, set by the health tests, answers with listBody before any key check.
      if (listStatus != 200) {
        res.status = listStatus;
        res.set_content(listBody, "application/json");
        return;
      }
      // With the default 200, only the exact header "Bearer " plus the stored key gets an empty
      // session list; any other header gets "{}" with a 401.
      res.set_content(req.get_header_value("Authorization") == "Bearer " + key ? R"({"sessions":[]})" : "{}",
                      "application/json");
      if (req.get_header_value("Authorization") != "Bearer " + key) res.status = 401;
    });
    server.Post("/v1/sessions", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu);
      // Session ids count up across the fake's lifetime (s1, s2, ...), and the returned URL is
      // what the ended-session error later quotes.
      ++created;
      res.set_content(json::Dump(Json{{"session_id", "s" + std::to_string(created)},
                                      {"url", "https://app.example/sessions/s" + std::to_string(created)},
                                      {"is_new_session", true}}),
                      "application/json");
    });
    // Follow-ups are always acknowledged and never advance the script; tests read the posted
    // bodies back through Posts.
    server.Post(R"(/v1/sessions/([^/]+)/message)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"detail":"ok"})", "application/json");
    });
    // The step is copied out under the lock so the response is written without holding mu.
    server.Get(R"(/v1/sessions/([^/]+))", [this](const httplib::Request&, httplib::Response& res) {
      Step step;
      {
        std::lock_guard lock(mu);
        // No script at all answers 500, so a test that forgets to script polls sees failures
        // rather than a hang on empty data.
        if (script.empty()) {
          res.status = 500;
          return;
        }
        // next keeps counting past the end and the index is clamped, so with three steps the
        // fourth and later polls all get step index 2.
        step = script[std::min(next, script.size() - 1)];
        ++next;
        // polls is never reset by Script, unlike next, so tests that reuse a fake take differences
        // of Polls().
        ++polls;
      }
      res.status = step.status;
      auto body = json::Dump(step.body);
      // Only the first half of the dumped JSON is streamed, so the provider gets an incomplete
      // document it must treat as a failed poll.
      if (step.cut) {
        zelvik::testing::StreamPieces(res, {body.substr(0, body.size() / 2)}, true, "application/json");
        return;
      }
      res.set_content(body, "application/json");
    });
  }

  // Rewinds to the first step but keeps polls and created, so a provider's session numbering
  // carries over between scripts.
  void Script(std::vector<Step> steps) {
    std::lock_guard lock(mu);
    script = std::move(steps);
    next = 0;
  }
  int Polls() {
    std::lock_guard lock(mu);
    return polls;
  }
  // Matches the path exactly, so asking for "/v1/sessions" counts session creations and not
  // follow-ups posted under a session id.
  std::vector<zelvik::testing::RecordedRequest> Posts(const std::string& path) const {
    std::vector<zelvik::testing::RecordedRequest> out;
    for (auto& r : server.Requests()) {
      if (r.method == "POST" && r.path == path) out.push_back(r);
    }
    return out;
  }

  LoopbackServer server;
  // Guards script, next, polls, created, listStatus and listBody, which the server's handler
  // threads and the test thread both touch.
  std::mutex mu;
  std::vector<Step> script;
  std::size_t next = 0;
  int polls = 0;
  int created = 0;
  std::string key = "apk_user_secret";
  int listStatus = 200;
  std::string listBody;
};

// A 10 ms poll keeps the scripted sequences quick, while the 20 s wait limit is far beyond any of
// them, so only tests that lower it time out.
Settings fastSettings(const std::string& url) {
  Settings s;
  s.BaseURL = url;
  s.PollInterval = 10ms;
  s.WaitLimit = 20s;
  s.RequestTimeout = 10s;
  return s;
}

// Each pair becomes one message with its role and content and the remaining fields left empty.
ChatRequest conversation(const std::vector<std::pair<std::string, std::string>>& messages) {
  ChatRequest request;
  request.Model = "devin";
  for (auto& [role, content] : messages) request.Messages.push_back({role, content, "", {}});
  return request;
}

struct Outcome {
  std::string text;
  Error err;
};

// Starts a chat and reads its stream for up to 30 s, expecting exactly one final chunk that
// carries either the answer text or the error; a failed start returns its error with no text.
Outcome ask(Provider& provider, const ChatRequest& request, const Context& ctx = Context::Background()) {
  auto started = provider.Chat(ctx, request);
  EXPECT_TRUE(started.ok()) << started.error().Message();
  if (!started.ok()) return {"", started.error()};
  auto answer = ReadAnswer(started.value(), true, 30s);
  EXPECT_FALSE(answer.timedOut);
  EXPECT_TRUE(answer.closed);
  EXPECT_EQ(answer.chunks.size(), 1u) << "exactly one chunk per answer";
  if (answer.chunks.empty()) return {};
  EXPECT_TRUE(answer.chunks[0].Done);
  return {answer.chunks[0].Delta, answer.chunks[0].Err};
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
    // An expected empty text means the key is accepted; the cases show surrounding blanks are
    // trimmed and prefixes match in any case, so "  APK_USER_ABC " passes.
    EXPECT_EQ(validateLegacyKeyFormat(s, c.key).Message(), c.error) << c.key;
  }
  // The prefixes are settings: another deployment's prefixes are named in the texts.
  s.LegacyUserPrefix = "xk_user_";
  s.LegacyPrefix = "xk_";
  // A key with the old default prefix is now refused, and the message names the configured
  // prefixes instead.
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
  // Strings are trimmed, numbers and booleans become their text, and blank pieces are dropped
  // before the rest are joined with newlines, as the array case yields "x\ny\n4".
  for (const auto& c : cases) {
    auto parsed = json::Parse(c.json);
    ASSERT_TRUE(parsed.ok()) << c.json;
    EXPECT_EQ(extractTextFromAny(parsed.value()), c.text) << c.json;
  }
}

TEST(DevinSessionText, OnlyAssistantLookingMessagesOrStructuredOutputAnswer) {
  auto d = json::Parse(R"({"messages":[
      {"type":"devin_message","message":"older"},
      {"ROLE":"assistant","message":"not a role member"},
      {"sender":" Devin ","message":"newest"},
      {"type":"user_message","message":"the prompt"}]})");
  ASSERT_TRUE(d.ok());
  // The newest assistant-looking message wins: the last element is the user's prompt and is
  // skipped, " Devin " as sender counts after trimming and case folding, and an upper-case "ROLE"
  // key is not a role.
  EXPECT_EQ(extractOutputText(d.value()), "newest");
  // Messages with no assistant-looking element are not read (the user's own prompt is
  // no answer); the structured output is.
  auto onlyUser = json::Parse(R"({"messages":[{"type":"user_message","message":"the prompt"}],
                                  "structured_output":{"summary":"done it"}})");
  ASSERT_TRUE(onlyUser.ok());
  EXPECT_EQ(extractOutputText(onlyUser.value()), "done it");
  // A non-string role is ignored, so type "user" decides against and author "AI" decides for.
  EXPECT_FALSE(looksAssistantMessage(Json{{"role", 7}, {"type", "user"}}));
  EXPECT_TRUE(looksAssistantMessage(Json{{"role", 7}, {"author", "AI"}}));
}

TEST(DevinSessionText, TerminalStatuses) {
  struct Case {
    std::string statusEnum, status;
    bool terminal;
  } cases[] = {
      {"finished", "running", true},
      {"Blocked", "", true},
      {"expired", "", true},
      {"suspend_requested", "suspended", false},
      {"resume_requested_frontend", "exit", false},
      {"working", "running", false},
      {"", " Cancelled ", true},
      {"", "failed", true},
      {"", "suspended", true},
      {"", "working", false},
  };
  for (const auto& c : cases) {
    // A non-empty status_enum decides alone: "finished" is terminal even with status "running",
    // while "suspend_requested" is not even with "suspended"; only an empty enum falls back to the
    // trimmed, case-folded status.
    EXPECT_EQ(isTerminalStatus(c.statusEnum, c.status), c.terminal) << c.statusEnum << "/" << c.status;
  }
}

TEST(DevinSessionText, SanitizeForTerminal) {
  // Carriage returns become newlines, a tab becomes four spaces and a no-break space a plain
  // space.
  EXPECT_EQ(sanitizeForTerminal("a\r\nb\rc\td\u00a0e"), "a\nb\nc    d e");
  // Each run of invalid UTF-8 bytes becomes a single "?", including a lead byte cut off at the
  // end.
  EXPECT_EQ(sanitizeForTerminal("ok\xff\xfe\x80 then\xc3"), "ok? then?");
  // A lone carriage return and the CRLF that follows it each give one newline.
  EXPECT_EQ(sanitizeForTerminal("\r\r\n"), "\n\n");
}

TEST(DevinChat, FirstMessageCreatesASessionAndPollsUntilDevinAnswers) {
  FakeDevin fake;
  // A new session takes no snapshot read: polls one and two carry no devin text, so the answer
  // arrives on the third of exactly three polls.
  fake.Script({
      {200, details("running", "t1", Json::array(), "working")},
      // Only the prompt so far: it must not come back as the answer.
      {200, details("running", "t2", Json::array({userSays("hi devin")}), "working")},
      {200, details("running", "t3", Json::array({userSays("hi devin"), devinSays("Hello\r\nthere\tyou\u00a0!")}),
                    "working")},
  });
  Provider provider(fake.key, fastSettings(fake.server.URL()));
  auto out = ask(provider, conversation({{"system", "be brief"}, {"user", "hi devin"}}));
  ASSERT_TRUE(out.err.ok()) << out.err.Message();
  EXPECT_EQ(out.text, "Hello\nthere    you !");
  EXPECT_EQ(fake.Polls(), 3);
  EXPECT_EQ(provider.SessionID(), "s1");

  auto creates = fake.Posts("/v1/sessions");
  ASSERT_EQ(creates.size(), 1u);
  // The system prompt is dropped and only the last user text is sent, with idempotent false.
  EXPECT_EQ(creates[0].body, R"({"prompt":"hi devin","idempotent":false})") << "nothing but the last user text";
  EXPECT_EQ(creates[0].Header("Authorization"), "Bearer apk_user_secret");
}

TEST(DevinChat, FollowUpGoesIntoTheKeptSessionAndNeverReturnsThePreviousAnswer) {
  FakeDevin fake;
  fake.Script({{200, details("blocked", "t1", Json::array({devinSays("first answer")}), "blocked")}});
  Provider provider(fake.key, fastSettings(fake.server.URL()));
  ASSERT_EQ(ask(provider, conversation({{"user", "one"}})).text, "first answer");

  const Json old = Json::array({userSays("one"), devinSays("first answer")});
  auto withFollowUp = old;
  withFollowUp.push_back(userSays("two"));
  auto answered = withFollowUp;
  answered.push_back(devinSays("second answer"));
  // The first poll is the snapshot taken before posting; the second still ends with "first
  // answer", which must not be returned since it was already present in the snapshot.
  fake.Script({
      {200, details("blocked", "t1", old, "blocked")},           // the snapshot, before posting
      {200, details("blocked", "t2", withFollowUp, "blocked")},  // moved, still the old answer
      {200, details("running", "t3", withFollowUp, "working")},
      {200, details("blocked", "t4", answered, "blocked")},
  });
  // A conversation holding an earlier assistant turn counts as a follow-up, so the kept session s1
  // receives only the newest user text.
  auto out = ask(provider, conversation({{"user", "one"}, {"assistant", "first answer"}, {"user", "two"}}));
  ASSERT_TRUE(out.err.ok()) << out.err.Message();
  EXPECT_EQ(out.text, "second answer");
  auto posted = fake.Posts("/v1/sessions/s1/message");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].body, R"({"message":"two"})");
  EXPECT_EQ(fake.Posts("/v1/sessions").size(), 1u) << "no second session";

  // A fresh chat (one user message after a system prompt) forgets the kept session.
  fake.Script({{200, details("running", "t9", Json::array({devinSays("new chat")}), "working")}});
  // A single user message after a system prompt starts over with a new session, numbered s2 by the
  // fake's running counter.
  EXPECT_EQ(ask(provider, conversation({{"system", "s"}, {"user", "again"}})).text, "new chat");
  EXPECT_EQ(fake.Posts("/v1/sessions").size(), 2u);
  EXPECT_EQ(provider.SessionID(), "s2");
}

TEST(DevinChat, SessionEndingWithoutTextNamesItsStatusAndLink) {
  FakeDevin fake;
  fake.Script({
      {200, details("running", "t1", Json::array({userSays("do it")}), "working")},
      {200, details("finished", "t2", Json::array({userSays("do it")}), "finished")},
  });
  Provider provider(fake.key, fastSettings(fake.server.URL()));
  auto out = ask(provider, conversation({{"user", "do it"}}));
  // With no text at a terminal status, the error names the status and the session URL the create
  // call returned.
  EXPECT_EQ(out.err.Message(),
            "Devin session ended (finished) without text output in API response. Open session: "
            "https://app.example/sessions/s1");
  EXPECT_EQ(out.text, "");

  // A follow-up into a session that sits "blocked" with its earlier answer: that state is
  // no verdict until the session has been seen working on the new message.
  const Json earlier = Json::array({userSays("do it"), devinSays("done before")});
  fake.Script({{200, details("blocked", "t5", earlier, "blocked")}});
  ASSERT_EQ(ask(provider, conversation({{"user", "do it"}})).text, "done before");
  // Snapshot, two unchanged blocked polls, then running, which shows work on the new message, and
  // only the blocked poll after it ends the wait: five polls in all.
  fake.Script({
      {200, details("blocked", "t5", earlier, "blocked")},  // the snapshot
      {200, details("blocked", "t6", earlier, "blocked")},
      {200, details("blocked", "t6", earlier, "blocked")},
      {200, details("running", "t7", earlier, "working")},
      {200, details("blocked", "t8", earlier, "blocked")},
  });
  // Polls() is cumulative across the earlier chats, so only the difference is checked.
  int before = fake.Polls();
  out = ask(provider, conversation({{"user", "do it"}, {"assistant", "done before"}, {"user", "and more"}}));
  EXPECT_EQ(out.err.Message(),
            "Devin session ended (blocked) without text output in API response. Open session: "
            "https://app.example/sessions/s2");
  EXPECT_EQ(fake.Polls() - before, 5);
}

TEST(DevinChat, TransientPollFailuresAreSkippedOthersEndTheWait) {
  FakeDevin fake;
  // A cut body and a 503 are both passed over and polling goes on until the third step answers.
  fake.Script({
      {200, details("running", "t1", Json::array(), "working"), true},  // body cut short
      {503, Json{{"detail", "busy"}}},
      {200, details("running", "t2", Json::array({devinSays("made it")}), "working")},
  });
  Provider provider(fake.key, fastSettings(fake.server.URL()));
  auto out = ask(provider, conversation({{"user", "go"}}));
  ASSERT_TRUE(out.err.ok()) << out.err.Message();
  EXPECT_EQ(out.text, "made it");

  fake.Script({
      {200, details("running", "t1", Json::array(), "working")},
      {404, Json{{"detail", "Session not found"}}},
      {200, details("running", "t2", Json::array({devinSays("too late")}), "working")},
  });
  out = ask(provider, conversation({{"user", "go again"}}));
  // A 404 ends the wait at once; the later answer is never read, and the HTTP status stays
  // reachable inside the wrapped error.
  EXPECT_EQ(out.err.Message(), "Devin v1 get session: not found (404) - session_id не найден");
  ASSERT_NE(out.err.As<net::HTTPStatusError>(), nullptr) << "the status stays inside";
  EXPECT_EQ(out.err.As<net::HTTPStatusError>()->Status, 404);
}

TEST(DevinChat, SessionThatNeverAnswersTimesOutWithinTheLimit) {
  FakeDevin fake;
  fake.Script({{200, details("running", "t1", Json::array({userSays("hang")}), "working")}});
  auto settings = fastSettings(fake.server.URL());
  // The only step repeats forever with nothing but the prompt, so the 300 ms limit must end the
  // wait.
  settings.WaitLimit = 300ms;
  Provider provider(fake.key, settings);
  auto out = ask(provider, conversation({{"user", "hang"}}));
  EXPECT_EQ(out.err.Message(), "timed out waiting for Devin response: context deadline exceeded");
  EXPECT_TRUE(out.err.Is(ErrorKind::DeadlineExceeded));
  EXPECT_EQ(out.text, "");

  // The answer landing just as the limit passes is caught by the last read.
  FakeDevin late;
  late.Script({{200, details("running", "t1", Json::array({devinSays("just in time")}), "working")}});
  settings = fastSettings(late.server.URL());
  // With an hour between polls and a 50 ms limit, the single GET counted below is the read made as
  // the limit passes.
  settings.PollInterval = 1h;  // no poll before the limit: only the last read sees it
  settings.WaitLimit = 50ms;
  Provider patient(late.key, settings);
  out = ask(patient, conversation({{"user", "hang"}}));
  ASSERT_TRUE(out.err.ok()) << out.err.Message();
  EXPECT_EQ(out.text, "just in time");
  EXPECT_EQ(late.Polls(), 1);
}

TEST(DevinChat, CallerDeadlineBoundsTheWait) {
  FakeDevin fake;
  fake.Script({{200, details("running", "t1", Json::array(), "working")}});
  auto settings = fastSettings(fake.server.URL());
  // The hour-long limit cannot end this wait in time, so the 300 ms context deadline is what stops
  // it.
  settings.WaitLimit = 1h;  // only the caller's deadline can end this wait in time
  Provider provider(fake.key, settings);
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 300ms);
  auto started = provider.Chat(ctx, conversation({{"user", "x"}}));
  ASSERT_TRUE(started.ok());
  // The caller's deadline ends the wait, and the reader still hears why.
  auto answer = ReadAnswer(started.value(), true, 30s);
  EXPECT_FALSE(answer.timedOut);
  EXPECT_TRUE(answer.closed);
  ASSERT_EQ(answer.chunks.size(), 1u);
  EXPECT_EQ(answer.Err().Message(), "timed out waiting for Devin response: context deadline exceeded");
  // Releases the timeout context once the answer has been read.
  cancel();
}

TEST(DevinChat, NoUserMessageIsRefusedAtOnce) {
  FakeDevin fake;
  Provider provider(fake.key, fastSettings(fake.server.URL()));
  // A user message that is blank after trimming counts as none, and the chat is refused before any
  // request is made.
  auto started = provider.Chat(Context::Background(), conversation({{"system", "s"}, {"user", "  "}}));
  EXPECT_EQ(started.error().Message(), "no user message to send to Devin");
  EXPECT_TRUE(fake.server.Requests().empty());
}

TEST(DevinHealth, StatusesBecomeDevinTexts) {
  FakeDevin fake;
  Provider provider(fake.key, fastSettings(fake.server.URL()));
  EXPECT_TRUE(provider.CheckHealth(Context::Background()).ok());
  // The padded key still matches the fake's stored key, so the key is trimmed before it goes into
  // the header, and validation is shown to use the session list endpoint.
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
      // Held because the list handler reads these fields on a server thread.
      std::lock_guard lock(fake.mu);
      fake.listStatus = c.status;
      fake.listBody = c.body;
    }
    // The 403 hint is added only for the detail "Unauthorized for v1", while a 500 carries the
    // body's detail after the status text.
    EXPECT_EQ(provider.ValidateKey(Context::Background(), "apk_other").Message(), c.text) << c.status;
  }
  // The stored key is not touched by validation, and a bad format never reaches the network.
  auto before = fake.server.Requests().size();
  // A cog_ key is refused locally as invalid input, and the unchanged request count shows nothing
  // reached the network.
  EXPECT_EQ(provider.ValidateKey(Context::Background(), "cog_x").Kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(fake.server.Requests().size(), before);
}

TEST(DevinHealth, ModelsNeedAReachableService) {
  FakeDevin fake;
  Provider provider(fake.key, fastSettings(fake.server.URL()));
  auto models = provider.ListModels(Context::Background());
  ASSERT_TRUE(models.ok()) << models.error().Message();
  ASSERT_EQ(models.value().size(), 1u);
  // The single model is a fixed entry, but listing it needs the session list call to succeed, as
  // the closed port below shows.
  EXPECT_EQ(models.value()[0].ID, "devin");
  EXPECT_EQ(models.value()[0].Name, "Devin");

  std::string closedURL;
  {
    // The server is destroyed as this block ends, leaving closedURL pointing at a port that no
    // longer listens.
    LoopbackServer gone;
    closedURL = gone.URL();
  }
  Provider unreachable("apk_x", fastSettings(closedURL));
  auto failed = unreachable.ListModels(Context::Background());
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().Message().starts_with("failed to connect to Devin API v1: Devin v1 list sessions: "))
      << failed.error().Message();
  // The connection failure keeps its kind under the added wording.
  EXPECT_TRUE(failed.error().Is(ErrorKind::ConnectionRefused));
}

TEST(DevinHealth, HostComesFromItsSetting) {
  FakeDevin fake;
  zelvik::testing::ScopedEnv env;
  // The host comes from ZELVIK_DEVIN_URL; the trailing slash and the blanks around the key given
  // to New are both accepted, and exactly one list request follows.
  env.Set("ZELVIK_DEVIN_URL", fake.server.URL() + "/");
  auto provider = New(" " + fake.key + " ");
  EXPECT_TRUE(provider->CheckHealth(Context::Background()).ok());
  EXPECT_EQ(fake.server.Requests().size(), 1u);
  // Replacing the key makes the next list request go out with it, and the fake answers that with a
  // 401.
  provider->SetKey("apk_wrong");
  EXPECT_FALSE(provider->CheckHealth(Context::Background()).ok());
}

}  // namespace
}  // namespace zelvik::providers::devin
