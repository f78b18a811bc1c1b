// The You.com search provider against a loopback fake of the search API: results as
// Markdown, the query it sends, broken answers and key checks.
#include "providers/youcom/youcom.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/json.h"
#include "support/chunk_reader.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace zelvik::providers::youcom {
namespace {

using namespace std::chrono_literals;
using providers::testing::ReadAnswer;
using zelvik::testing::LoopbackServer;

// The fake answers every search with what the test set; it remembers the last query line.
class FakeYou {
 public:
  FakeYou() {
    server.Get("/search", [this](const httplib::Request& req, httplib::Response& res) {
      std::function<void(httplib::Response&)> answer;
      {
        std::lock_guard lock(mu);
        target = req.target;
        answer = respond;
      }
      answer(res);
    });
  }
  void Answer(int status, const std::string& body, const std::string& type = "application/json") {
    std::lock_guard lock(mu);
    respond = [status, body, type](httplib::Response& res) {
      res.status = status;
      res.set_content(body, type);
    };
  }
  std::string Target() {
    std::lock_guard lock(mu);
    return target;
  }

  LoopbackServer server;
  std::mutex mu;
  std::function<void(httplib::Response&)> respond = [](httplib::Response& res) { res.status = 500; };
  std::string target;
};

Settings at(const std::string& url) {
  Settings s;
  s.BaseURL = url;
  return s;
}

ChatRequest search(const std::string& model, const std::vector<std::pair<std::string, std::string>>& messages) {
  ChatRequest request;
  request.Model = model;
  for (auto& [role, content] : messages) request.Messages.push_back({role, content, "", {}});
  return request;
}

struct Outcome {
  std::string text;
  Error err;
};

Outcome ask(Provider& provider, const ChatRequest& request) {
  auto started = provider.Chat(Context::Background(), request);
  EXPECT_TRUE(started.ok());
  auto answer = ReadAnswer(started.value(), true, 30s);
  EXPECT_FALSE(answer.timedOut);
  EXPECT_TRUE(answer.closed);
  EXPECT_EQ(answer.chunks.size(), 1u);
  if (answer.chunks.empty()) return {};
  EXPECT_TRUE(answer.chunks[0].Done);
  return {answer.chunks[0].Delta, answer.chunks[0].Err};
}

Json hit(int n, int snippets) {
  Json h{{"url", "https://e.example/" + std::to_string(n)},
         {"title", "Hit " + std::to_string(n)},
         {"description", n == 2 ? "" : "About " + std::to_string(n)},
         {"age", "1d"},
         {"extra", {{"ignored", true}}}};
  Json list = Json::array();
  for (int s = 1; s <= snippets; ++s) list.push_back("snippet " + std::to_string(n) + "." + std::to_string(s));
  h["snippets"] = list;
  return h;
}

TEST(YouComChat, WebSearchShowsFiveHitsWithTwoSnippetsEach) {
  FakeYou fake;
  Json hits = Json::array();
  for (int n = 1; n <= 7; ++n) hits.push_back(hit(n, 3));
  fake.Answer(200, json::Dump(Json{{"hits", hits}}));
  Provider provider("key-1", at(fake.server.URL()));
  auto out = ask(provider, search("web", {{"user", "  cats & dogs  "}}));
  ASSERT_TRUE(out.err.ok()) << out.err.Message();
  std::string expected = "## Web Search: «cats & dogs»\n\n";
  for (int n = 1; n <= 5; ++n) {
    auto id = std::to_string(n);
    expected += "### Hit " + id + "\nhttps://e.example/" + id + "\n";
    if (n != 2) expected += "About " + id + "\n";
    expected += "> snippet " + id + ".1\n> snippet " + id + ".2\n\n";
  }
  EXPECT_EQ(out.text, expected);
  EXPECT_EQ(fake.Target(), "/search?count=5&query=cats%20%26%20dogs");
  auto request = fake.server.Requests().back();
  EXPECT_EQ(request.Header("X-API-Key"), "key-1");
  EXPECT_EQ(request.Header("Accept"), "application/json");
}

TEST(YouComChat, NewsAndOtherModels) {
  FakeYou fake;
  Provider provider("k", at(fake.server.URL()));
  const std::string news = R"({"news":[{"title":"Fresh","url":"https://n.example/1","description":"Body","age":"2h"},
                                      {"title":"Old","url":"https://n.example/2","age":""}]})";
  fake.Answer(200, news);
  EXPECT_EQ(ask(provider, search("news", {{"user", "q"}})).text,
            "## News Search: «q»\n\n### Fresh (2h)\nhttps://n.example/1\nBody\n\n### Old\nhttps://n.example/2\n\n");
  EXPECT_EQ(fake.Target(), "/search?count=5&freshness=week&query=q");

  // Hits win over news, even for a news search.
  fake.Answer(200, R"({"hits":[{"title":"H","url":"u","snippets":null}],"news":[{"title":"N","url":"v"}]})");
  EXPECT_EQ(ask(provider, search("news", {{"user", "q"}})).text, "## News Search: «q»\n\n### H\nu\n\n");

  // Any other model searches the web under an empty label.
  fake.Answer(200, "{}");
  EXPECT_EQ(ask(provider, search("images", {{"user", "q"}})).text, "##  Search: «q»\n\n_Результаты не найдены._");
  EXPECT_EQ(fake.Target(), "/search?count=5&query=q");
}

TEST(YouComChat, OnlyTheLastUserMessageIsSearched) {
  FakeYou fake;
  fake.Answer(200, "{}");
  Provider provider("k", at(fake.server.URL()));
  EXPECT_EQ(ask(provider, search("web", {{"user", "first"}, {"assistant", "answer"}})).text,
            "## Web Search: «first»\n\n_Результаты не найдены._");
  auto before = fake.server.Requests().size();
  EXPECT_EQ(ask(provider, search("web", {{"user", "first"}, {"assistant", "a"}, {"user", "  "}})).text,
            "_Введите поисковый запрос._");
  EXPECT_EQ(ask(provider, search("web", {{"system", "s"}})).text, "_Введите поисковый запрос._");
  EXPECT_EQ(fake.server.Requests().size(), before) << "nothing is searched without a query";
}

TEST(YouComChat, BrokenAnswersBecomeErrors) {
  FakeYou fake;
  Provider provider("k", at(fake.server.URL()));
  struct Case {
    int status;
    std::string body;
    std::string type;
    std::string prefix;  // of the error text
  } cases[] = {
      {500, std::string(200, 'x'), "text/plain", "You.com 500: " + std::string(80, 'x') + "..."},
      {404, "not here", "text/plain", "You.com 404: not here"},
      {200, "<html><body>Sign in</body></html>", "text/html", "You.com parse: "},
      {200, R"({"hits":[{"title":"cut)", "application/json", "You.com parse: "},
      {200, R"({"hits":{"title":"x"}})", "application/json", "You.com parse: hits: expected a list"},
      {200, R"({"hits":[{"title":3}]})", "application/json", "You.com parse: hits.title: expected a string"},
  };
  for (const auto& c : cases) {
    fake.Answer(c.status, c.body, c.type);
    auto out = ask(provider, search("web", {{"user", "q"}}));
    EXPECT_TRUE(out.err.Message().starts_with(c.prefix)) << c.body << " gave " << out.err.Message();
    EXPECT_EQ(out.text, "");
  }
}

TEST(YouComChat, TransportFailuresWithinTheLimit) {
  FakeYou fake;
  {
    std::lock_guard lock(fake.mu);
    fake.respond = [](httplib::Response& res) {
      zelvik::testing::StreamPieces(res, {R"({"hits":[{"title":"a")"}, true, "application/json");
    };
  }
  auto settings = at(fake.server.URL());
  settings.RequestTimeout = 500ms;
  Provider provider("k", settings);
  auto out = ask(provider, search("web", {{"user", "q"}}));
  EXPECT_TRUE(out.err.Message().starts_with("read response: ")) << out.err.Message();
  EXPECT_TRUE(out.err.Is(ErrorKind::UnexpectedEOF));

  {
    std::lock_guard lock(fake.mu);
    fake.respond = [&fake](httplib::Response& res) {
      zelvik::testing::StreamThenStall(fake.server, res, {R"({"hits":)"});
    };
  }
  out = ask(provider, search("web", {{"user", "q"}}));
  EXPECT_TRUE(out.err.Message().starts_with("You.com request: ")) << out.err.Message();
  EXPECT_TRUE(out.err.Is(ErrorKind::Timeout));

  std::string closedURL;
  {
    LoopbackServer gone;
    closedURL = gone.URL();
  }
  Provider unreachable("k", at(closedURL));
  out = ask(unreachable, search("web", {{"user", "q"}}));
  EXPECT_TRUE(out.err.Message().starts_with("You.com request: ")) << out.err.Message();
  EXPECT_TRUE(out.err.Is(ErrorKind::ConnectionRefused));
}

TEST(YouComKeys, HealthAndValidation) {
  FakeYou fake;
  Provider provider("", at(fake.server.URL()));
  EXPECT_EQ(provider.CheckHealth(Context::Background()).Message(), "no API key set");
  EXPECT_TRUE(fake.server.Requests().empty());

  struct Case {
    int status;
    std::string error;
  } cases[] = {{200, ""},
               {302, ""},
               {401, "invalid API key (HTTP 401)"},
               {403, "invalid API key (HTTP 403)"},
               {429, "You.com API error: HTTP 429"},
               {500, "You.com API error: HTTP 500"}};
  for (const auto& c : cases) {
    fake.Answer(c.status, "{}");
    EXPECT_EQ(provider.ValidateKey(Context::Background(), "candidate").Message(), c.error) << c.status;
  }
  EXPECT_EQ(fake.Target(), "/search?count=1&query=test");
  EXPECT_EQ(fake.server.Requests().back().Header("X-API-Key"), "candidate");
  EXPECT_EQ(provider.CheckHealth(Context::Background()).Message(), "no API key set") << "validation stores nothing";
  provider.SetKey("stored");
  fake.Answer(200, "{}");
  EXPECT_TRUE(provider.CheckHealth(Context::Background()).ok());
  EXPECT_EQ(fake.server.Requests().back().Header("X-API-Key"), "stored");
}

TEST(YouComKeys, HostComesFromItsSetting) {
  FakeYou fake;
  fake.Answer(200, "{}");
  zelvik::testing::ScopedEnv env;
  env.Set("ZELVIK_YOUCOM_URL", fake.server.URL());
  auto provider = New("k");
  EXPECT_TRUE(provider->CheckHealth(Context::Background()).ok());
  EXPECT_EQ(fake.server.Requests().size(), 1u);
  auto models = provider->ListModels(Context::Background());
  ASSERT_EQ(models.value().size(), 2u);
  EXPECT_EQ(models.value()[0].ID, "web");
  EXPECT_EQ(models.value()[1].Name, "News Search");
  EXPECT_EQ(models.value()[1].ContextWindow, 8192);
}

}  // namespace
}  // namespace zelvik::providers::youcom
