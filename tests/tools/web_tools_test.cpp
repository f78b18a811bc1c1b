// fetch_url and web_search against fake Jina and DuckDuckGo services on loopback.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <thread>

#include "tool_test_support.h"
#include "tools/tools.h"
#include "tools/web.h"

namespace zelvik::tools {
namespace {

using fixture::Args;

// One loopback server standing in for every remote host, each under its own path.
class FakeWeb {
 public:
  FakeWeb() {
    // The server is bound to a free loopback port before the listening thread starts, so URL() is
    // known at once.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The constructor waits until the server reports running, so a test's first request cannot
    // race the start. The four variables then point the reader, Jina search and both DuckDuckGo
    // endpoints at their own paths on this one server.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::setenv("ZELVIK_JINA_READER_URL", (URL() + "/reader").c_str(), 1);
    ::setenv("ZELVIK_JINA_SEARCH_URL", (URL() + "/jsearch/").c_str(), 1);
    ::setenv("ZELVIK_DUCKDUCKGO_URL", (URL() + "/ddg").c_str(), 1);
    ::setenv("ZELVIK_DUCKDUCKGO_HTML_URL", (URL() + "/ddghtml").c_str(), 1);
  }
  // The server must stop before the join, since listen_after_bind returns only after stop. The
  // variables are unset so a later test does not reach a port that is gone.
  ~FakeWeb() {
    server_.stop();
    thread_.join();
    for (const char* name :
         {"ZELVIK_JINA_READER_URL", "ZELVIK_JINA_SEARCH_URL", "ZELVIK_DUCKDUCKGO_URL", "ZELVIK_DUCKDUCKGO_HTML_URL"}) {
      ::unsetenv(name);
    }
  }
  // The base has no trailing slash; each path is appended to it.
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  httplib::Server& server() { return server_; }

  // Raw request targets as received (path and query, still encoded).
  std::vector<std::string> Targets() {
    // Requests are recorded on the server thread while the test reads them, hence the mutex; the
    // caller gets a copy.
    std::lock_guard lock(mu_);
    return targets_;
  }
  void Record(const httplib::Request& req) {
    std::lock_guard lock(mu_);
    targets_.push_back(req.target);
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> targets_;
};

class WebToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pre-routing handler sees every request, routed or not, and records it. Returning
    // Unhandled lets normal routing answer; a request with no route gets the server's 404.
    web.server().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      web.Record(req);
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  FakeWeb web;
};

// The page mixes a script holding tag-like text, an upper-case STYLE, and a style with an
// attribute. The expected text drops all three with their content, keeps &amp; undecoded, and
// drops the blank lines.
const char* kPage =
    "<html><head><script>var x = '<b>not text</b>';</script><STYLE>p{}</STYLE><style type=x>q{}</style>"
    "<title>Title</title></head>\n<body>\n  <p>First &amp; line</p>\n\n<div>Second</div>\n</body></html>";

// A reader body of only whitespace counts as empty, so FetchURL fetches the page itself and
// prefixes the status and URL. The reader is still asked first, with the full URL appended after
// /reader/ unescaped.
TEST_F(WebToolsTest, FetchFallsBackToTheDirectPageWhenTheReaderIsEmpty) {
  std::string userAgent;
  web.server().Get(R"(/reader/.*)",
                   [](const httplib::Request&, httplib::Response& res) { res.set_content("   \n", "text/plain"); });
  web.server().Get("/page", [&](const httplib::Request& req, httplib::Response& res) {
    userAgent = req.get_header_value("User-Agent");
    res.set_content(kPage, "text/html");
  });
  std::string url = web.URL() + "/page";
  auto result = FetchURL(Context::Background(), Args({{"url", url}}));
  ASSERT_TRUE(result.ok()) << result.error().Message();
  EXPECT_EQ(result.value(), "HTTP 200 | " + url + "\n\nTitle\nFirst &amp; line\nSecond");
  // The direct fetch sends a browser-like User-Agent that names the tool.
  EXPECT_TRUE(userAgent.starts_with("Mozilla/5.0 (compatible; zelvik/1.0; +")) << userAgent;
  EXPECT_EQ(web.Targets().front(), "/reader/" + url);
}

// Reader text loses its leading spaces and carries no HTTP header line. It is then cut to 10000
// bytes with the cut marker appended: 16 + 12000 = 12016 bytes become 10000.
TEST_F(WebToolsTest, FetchPrefersTheReaderAndCutsLongText) {
  web.server().Get(R"(/reader/.*)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("  # Markdown page\n" + std::string(12000, 'x'), "text/plain");
  });
  auto result = FetchURL(Context::Background(), Args({{"url", "https://example.com/a"}}));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), ("# Markdown page\n" + std::string(12000, 'x')).substr(0, 10000) + "\n[...обрезано...]");
}

// A 500 from the reader falls through to the direct page. A 404 there is still an ok result, with
// the status in the header line and the body stripped of tags.
TEST_F(WebToolsTest, FetchReportsErrorStatusesOfTheDirectPage) {
  web.server().Get(R"(/reader/.*)", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  web.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("<h1>Not Found</h1>", "text/html");
  });
  std::string url = web.URL() + "/missing";
  auto result = FetchURL(Context::Background(), Args({{"url", url}}));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), "HTTP 404 | " + url + "\n\nNot Found");
}

// Port 1 on loopback is expected closed, so the direct fetch fails in transport; a file URL is
// refused outright. Both give errors, not ok results carrying a status.
TEST_F(WebToolsTest, FetchFailsOnTransportErrorsAndOtherSchemes) {
  web.server().Get(R"(/reader/.*)", [](const httplib::Request&, httplib::Response& res) { res.status = 502; });
  EXPECT_FALSE(FetchURL(Context::Background(), Args({{"url", "http://127.0.0.1:1/closed"}})).ok());
  EXPECT_FALSE(FetchURL(Context::Background(), Args({{"url", "file:///etc/passwd"}})).ok());
}

// The instant-answer route is "/ddg/", the configured base with a slash added. The abstract
// becomes a heading and Answer a prefixed line. Related topics are numbered by array position: the
// group entry at position 2 has no Text, so it is skipped but still uses up number 2. Only five
// positions are read, so "Six" never appears.
TEST_F(WebToolsTest, SearchUsesInstantAnswersFirst) {
  web.server().Get("/ddg/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"AbstractText":"About it","Answer":"42","RelatedTopics":[
      {"Text":"One","FirstURL":"https://one"},{"Name":"group","Topics":[]},{"Text":"Three","FirstURL":"https://three"},
      {"Text":"4","FirstURL":"u4"},{"Text":"5","FirstURL":"u5"},{"Text":"Six","FirstURL":"u6"}]})",
                    "application/json");
  });
  auto result = WebSearch(Context::Background(), Args({{"query", "a&b #c 100%/x"}}));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(),
            "## About it\n\nОтвет: 42\n\n1. One\n   https://one\n\n3. Three\n   https://three\n\n"
            "4. 4\n   u4\n\n5. 5\n   u5\n\n");
  // The query is form-encoded: a space becomes +, and &, #, % and / are percent-escaped, so the
  // text cannot end the q parameter. The fixed parameters and the region follow.
  EXPECT_EQ(web.Targets().front(), "/ddg/?q=a%26b+%23c+100%25%2Fx&format=json&no_html=1&skip_disambig=1&kl=ru-ru");
}

// An empty abstract with no topics counts as nothing found. Jina's 429 then sends the search on to
// the HTML page. Its result__body blocks are stripped of tags, blank ones are dropped, and the
// rest are joined by blank lines.
TEST_F(WebToolsTest, SearchFallsBackToJinaThenToTheHTMLPage) {
  web.server().Get("/ddg/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"AbstractText":"","RelatedTopics":[]})", "application/json");
  });
  web.server().Get(R"(/jsearch/.*)", [](const httplib::Request&, httplib::Response& res) { res.status = 429; });
  web.server().Get("/ddghtml/html/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<div class=\"result__body\"><a>First</a> result</div>"
        "<div class=\"result__body\">  </div><div class=\"result__body\"><b>Second</b></div>",
        "text/html");
  });
  auto result = WebSearch(Context::Background(), Args({{"query", "a/b c"}}));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), "First result\n\nSecond");
  auto targets = web.Targets();
  // Exactly three requests reach the server: instant answers, then Jina, then the HTML page.
  ASSERT_EQ(targets.size(), 3u);
  // For Jina the query is a path segment: "/" becomes %2F and a space becomes +.
  EXPECT_EQ(targets[1], "/jsearch/a%2Fb+c");
  EXPECT_EQ(targets[2], "/ddghtml/html/?q=a%2Fb+c");
}

// A 503 from instant answers sends the search to Jina. Its text loses the leading newline and is
// cut at 6000 bytes, less than the 10000 a fetch keeps.
TEST_F(WebToolsTest, SearchTakesJinaResultsCut) {
  web.server().Get("/ddg/", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  web.server().Get(R"(/jsearch/.*)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("\n" + std::string(7000, 'r'), "text/plain");
  });
  auto result = WebSearch(Context::Background(), Args({{"query", "q"}}));
  EXPECT_EQ(result.value(), std::string(6000, 'r') + "\n[...обрезано...]");
}

// No routes are set here, so every source answers 404. The search still succeeds, with the
// nothing-found text.
TEST_F(WebToolsTest, SearchAnswersNothingFoundWhenEverySourceFails) {
  auto result = WebSearch(Context::Background(), Args({{"query", "nothing"}}));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), "Ничего не найдено");
}

// Script and style elements are dropped with their content, in any letter case and with
// attributes. A tag that only begins with "style" is an ordinary tag whose text stays, and an
// unclosed script drops everything after it.
TEST(WebText, StripsTagsScriptsAndStyles) {
  EXPECT_EQ(StripHTML(kPage), "Title\nFirst &amp; line\nSecond");
  EXPECT_EQ(StripHTML("<SCRIPT src=x></SCRIPT>after"), "after");
  EXPECT_EQ(StripHTML("<stylesheet>kept</stylesheet>"), "kept");
  EXPECT_EQ(StripHTML("text<script>never closed"), "text");
}

// QueryEscape escapes every byte that could end or alter a parameter. That includes +, so a
// literal plus is not read back as a space. UTF-8 is escaped byte by byte in upper-case hex.
// PathSegmentEscape escapes "/", so "../" cannot climb out of the path.
TEST(WebText, EncodesQueriesSoTheyCannotChangeTheRequest) {
  EXPECT_EQ(QueryEscape("a b&c=d#e%f/g?h+i"), "a+b%26c%3Dd%23e%25f%2Fg%3Fh%2Bi");
  EXPECT_EQ(QueryEscape("привет"), "%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82");
  EXPECT_EQ(PathSegmentEscape("../x y"), "..%2Fx+y");
}

}  // namespace
}  // namespace zelvik::tools
