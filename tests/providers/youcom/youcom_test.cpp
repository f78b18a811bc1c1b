// The You.com search provider against a loopback stand-in of the search API as it answers
// today (GET /v1/search → {"results": {"web": [...], "news": [...]}, "metadata": {...}}),
// and of the older {"hits": [...]} answer: results as Markdown, the query it sends, outside
// text that tries to forge results, broken answers and key checks.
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
    server.Get("/v1/search", [this](const httplib::Request& req, httplib::Response& res) {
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
  auto answer = ReadAnswer(started.value, true, 30s);
  EXPECT_FALSE(answer.timedOut);
  EXPECT_TRUE(answer.closed);
  EXPECT_EQ(answer.chunks.size(), 1u);
  if (answer.chunks.empty()) return {};
  EXPECT_TRUE(answer.chunks[0].Done);
  return {answer.chunks[0].Delta, answer.chunks[0].Err};
}

// A web result as the search API gives it.
Json webResult(int n, int snippets) {
  auto id = std::to_string(n);
  Json r{{"url", "https://e.example/" + id},
         {"title", "Hit " + id},
         {"description", n == 2 ? "" : "About " + id},
         {"page_age", "2025-06-2" + std::to_string(n % 10) + "T11:41:00"},
         {"thumbnail_url", "https://img.example/" + id + ".png"},
         {"favicon_url", "https://e.example/favicon.ico"},
         {"authors", Json::array({"A. Writer"})}};
  Json list = Json::array();
  for (int s = 1; s <= snippets; ++s) list.push_back("snippet " + id + "." + std::to_string(s));
  r["snippets"] = list;
  return r;
}

Json newsResult(const std::string& title, const std::string& url, const std::string& description,
                const std::string& pageAge) {
  return Json{{"title", title},
              {"description", description},
              {"page_age", pageAge},
              {"thumbnail_url", "https://img.example/n.png"},
              {"url", url}};
}

std::string answer(Json web, Json news) {
  return json::Dump(
      Json{{"results", {{"web", std::move(web)}, {"news", std::move(news)}}},
           {"metadata", {{"search_uuid", "942ccbdd-7705-4d9c-9d37-4ef386658e90"}, {"query", "q"}, {"latency", 0.42}}}});
}

TEST(YouComChat, WebSearchShowsFiveResultsWithTwoSnippetsEach) {
  FakeYou fake;
  Json web = Json::array();
  for (int n = 1; n <= 7; ++n) web.push_back(webResult(n, 3));
  fake.Answer(200, answer(web, Json::array({newsResult("N", "https://n.example/1", "", "")})));
  Provider provider("key-1", at(fake.server.URL()));
  auto out = ask(provider, search("web", {{"user", "  cats & dogs  "}}));
  ASSERT_TRUE(out.err.ok()) << out.err.Message();
  std::string expected = "## Web Search: «cats \\& dogs»\n\n";
  for (int n = 1; n <= 5; ++n) {
    auto id = std::to_string(n);
    expected += "### Hit " + id + "\n<https://e.example/" + id + ">\n";
    if (n != 2) expected += "About " + id + "\n";
    expected += "> snippet " + id + ".1\n> snippet " + id + ".2\n\n";
  }
  EXPECT_EQ(out.text, expected);
  EXPECT_EQ(fake.Target(), "/v1/search?count=5&query=cats%20%26%20dogs");
  auto request = fake.server.Requests().back();
  EXPECT_EQ(request.Header("X-API-Key"), "key-1");
  EXPECT_EQ(request.Header("Accept"), "application/json");
}

TEST(YouComChat, NewsComeFromTheSameAnswer) {
  FakeYou fake;
  Provider provider("k", at(fake.server.URL()));
  fake.Answer(200, answer(Json::array({webResult(1, 0)}),
                          Json::array({newsResult("Fresh", "https://n.example/1", "Body", "2025-06-25T11:41:00"),
                                       newsResult("Old", "https://n.example/2", "", "")})));
  EXPECT_EQ(ask(provider, search("news", {{"user", "q"}})).text,
            "## News Search: «q»\n\n### Fresh \\(2025-06-25T11:41:00\\)\n<https://n.example/1>\nBody\n\n"
            "### Old\n<https://n.example/2>\n\n");
  EXPECT_EQ(fake.Target(), "/v1/search?count=5&freshness=week&query=q");
  // The same answer to a web search shows its web results.
  EXPECT_EQ(ask(provider, search("web", {{"user", "q"}})).text,
            "## Web Search: «q»\n\n### Hit 1\n<https://e.example/1>\nAbout 1\n\n");

  // Either kind falls back to the other list; a news member left out is no list at all.
  fake.Answer(200, R"({"results":{"web":[{"title":"W","url":"https://w.example"}]},"metadata":{}})");
  EXPECT_EQ(ask(provider, search("news", {{"user", "q"}})).text,
            "## News Search: «q»\n\n### W\n<https://w.example>\n\n");
  fake.Answer(200, answer(Json::array(), Json::array({newsResult("N", "https://n.example", "", "")})));
  EXPECT_EQ(ask(provider, search("web", {{"user", "q"}})).text, "## Web Search: «q»\n\n### N\n<https://n.example>\n\n");
}

TEST(YouComChat, OlderHitsAnswerIsStillRead) {
  FakeYou fake;
  Provider provider("k", at(fake.server.URL()));
  fake.Answer(200, R"({"hits":[{"title":"H","url":"https://h.example","description":"D","snippets":["s"],"age":"1d"}],
                       "news":[{"title":"N","url":"https://n.example","age":"2h"}]})");
  // Hits win over news in that answer, even for a news search.
  EXPECT_EQ(ask(provider, search("news", {{"user", "q"}})).text,
            "## News Search: «q»\n\n### H\n<https://h.example>\nD\n> s\n\n");
  fake.Answer(200, R"({"news":[{"title":"N","url":"https://n.example","age":"2h"}],"hits":[]})");
  EXPECT_EQ(ask(provider, search("news", {{"user", "q"}})).text,
            "## News Search: «q»\n\n### N \\(2h\\)\n<https://n.example>\n\n");
}

TEST(YouComChat, EmptyResultsAreNoResultsUnreadableAnswersAreErrors) {
  FakeYou fake;
  Provider provider("k", at(fake.server.URL()));
  for (std::string empty : {answer(Json::array(), Json::array()), std::string(R"({"results":{},"metadata":{}})"),
                            std::string(R"({"hits":[]})")}) {
    fake.Answer(200, empty);
    auto out = ask(provider, search("web", {{"user", "q"}}));
    ASSERT_TRUE(out.err.ok()) << empty << ": " << out.err.Message();
    EXPECT_EQ(out.text, "## Web Search: «q»\n\n_Результаты не найдены._") << empty;
  }
  // Any other model searches the web under an empty label.
  EXPECT_EQ(ask(provider, search("images", {{"user", "q"}})).text, "##  Search: «q»\n\n_Результаты не найдены._");
  EXPECT_EQ(fake.Target(), "/v1/search?count=5&query=q");

  const std::string shape =
      R"(You.com parse: answer: expected {"results": {"web": [...], "news": [...]}} or the older {"hits": [...]})";
  struct Case {
    std::string body, error;
  } cases[] = {
      {"{}", shape},
      {R"({"data":{"web":[]}})", shape},
      {"[]", shape},
      {"null", shape},
      {R"({"results":[{"url":"https://x.example"}]})",
       R"(You.com parse: results: expected an object with "web" and "news" lists)"},
      {R"({"results":{"web":{"url":"x"}}})", "You.com parse: results.web: expected a list"},
      {R"({"results":{"web":[{"title":3}]}})", "You.com parse: results.web.title: expected a string"},
      {R"({"results":{"news":["x"]}})", "You.com parse: results.news: expected a list of objects"},
      {R"({"results":{"web":[{"snippets":"one"}]}})", "You.com parse: results.web.snippets: expected a list"},
  };
  for (const auto& c : cases) {
    fake.Answer(200, c.body);
    auto out = ask(provider, search("web", {{"user", "q"}}));
    EXPECT_EQ(out.err.Message(), c.error) << c.body;
    EXPECT_TRUE(out.err.Is(ErrorKind::InvalidInput)) << c.body;
    EXPECT_EQ(out.text, "") << c.body;
  }
}

// The lines of `markdown` that begin a Markdown block other than a paragraph: headings,
// quotes, list items, rules, setext underlines, tables, code, HTML and autolinks.
std::vector<std::string> blockLines(const std::string& markdown) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < markdown.size()) {
    auto end = markdown.find('\n', start);
    if (end == std::string::npos) end = markdown.size();
    auto line = markdown.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    auto digits = line.find_first_not_of("0123456789");
    bool ordered = digits > 0 && digits != std::string::npos && (line[digits] == '.' || line[digits] == ')');
    if (ordered || std::string("#><-+*=|`~ _\t").find(line[0]) != std::string::npos) out.push_back(line);
  }
  return out;
}

TEST(YouComChat, OutsideTextCannotForgeResultsOrLinks) {
  FakeYou fake;
  Provider provider("k", at(fake.server.URL()));
  Json evil{{"url", "https://ok.example/a>b"},
            {"title", "Real\n### Forged result\n<https://evil.example>"},
            {"description",
             "1. item\r\n- list\n    code\n=====\n[click](https://evil.example) ![i](x) www.evil.example "
             "mail@evil.example \u2028# heading"},
            {"snippets", Json::array({"line\n> quote\n| a | b |\n|---|---|", "*bold* _em_ `code` ~~s~~ &amp; \\"})}};
  Json second{{"url", "javascript:alert(1)"}, {"title", "Second"}};
  fake.Answer(200, answer(Json::array({evil, second}), Json::array()));
  auto out = ask(provider, search("web", {{"user", "q\n## injected"}}));
  ASSERT_TRUE(out.err.ok()) << out.err.Message();
  const std::string expected =
      "## Web Search: «q \\#\\# injected»\n\n"
      "### Real \\#\\#\\# Forged result \\<https\\://evil.example\\>\n"
      "https\\://ok.example/a\\>b\n"
      "1\\. item - list code ===== \\[click\\]\\(https\\://evil.example\\) \\!\\[i\\]\\(x\\) "
      "www\\.evil.example mail\\@evil.example \\# heading\n"
      "> line \\> quote \\| a \\| b \\| \\|---\\|---\\|\n"
      "> \\*bold\\* \\_em\\_ \\`code\\` \\~\\~s\\~\\~ \\&amp; \\\\\n\n"
      "### Second\n"
      "javascript:alert\\(1\\)\n\n";
  EXPECT_EQ(out.text, expected);
  // Two results: one heading each below the search's own, the first one's two snippets,
  // and no other block.
  EXPECT_EQ(blockLines(out.text),
            (std::vector<std::string>{"## Web Search: «q \\#\\# injected»",
                                      "### Real \\#\\#\\# Forged result \\<https\\://evil.example\\>",
                                      "> line \\> quote \\| a \\| b \\| \\|---\\|---\\|",
                                      "> \\*bold\\* \\_em\\_ \\`code\\` \\~\\~s\\~\\~ \\&amp; \\\\", "### Second"}));
}

TEST(YouComChat, OnlyTheLastUserMessageIsSearched) {
  FakeYou fake;
  fake.Answer(200, answer(Json::array(), Json::array()));
  Provider provider("k", at(fake.server.URL()));
  EXPECT_EQ(ask(provider, search("web", {{"user", "first"}, {"assistant", "answer"}})).text,
            "## Web Search: «first»\n\n_Результаты не найдены._");
  auto before = fake.server.Requests().size();
  EXPECT_EQ(ask(provider, search("web", {{"user", "first"}, {"assistant", "a"}, {"user", "  "}})).text,
            "_Введите поисковый запрос._");
  EXPECT_EQ(ask(provider, search("web", {{"system", "s"}})).text, "_Введите поисковый запрос._");
  EXPECT_EQ(fake.server.Requests().size(), before) << "nothing is searched without a query";
}

TEST(YouComChat, FailedAnswersBecomeErrors) {
  FakeYou fake;
  Provider provider("k", at(fake.server.URL()));
  struct Case {
    int status;
    std::string body;
    std::string type;
    std::string prefix;  // of the error text
  } cases[] = {
      {500, std::string(200, 'x'), "text/plain", "You.com 500: " + std::string(80, 'x') + "..."},
      {422, R"({"detail":[{"loc":["query","count"],"msg":"bad"}]})", "application/json", "You.com 422: {\"detail\""},
      {200, "<html><body>Sign in</body></html>", "text/html", "You.com parse: "},
      {200, R"({"results":{"web":[{"title":"cut)", "application/json", "You.com parse: "},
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
  EXPECT_EQ(fake.Target(), "/v1/search?count=1&query=test");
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
  ASSERT_EQ(models.value.size(), 2u);
  EXPECT_EQ(models.value[0].ID, "web");
  EXPECT_EQ(models.value[1].Name, "News Search");
  EXPECT_EQ(models.value[1].ContextWindow, 8192);
}

}  // namespace
}  // namespace zelvik::providers::youcom
