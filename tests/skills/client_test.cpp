// The marketplace client against a real HTTP server on loopback.
#include "skills/client.h"

#include <gtest/gtest.h>

#include "platform/keyring.h"
#include "store/secrets/secrets.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace zelvik::skills {
namespace {

using zelvik::testing::LoopbackServer;

// Canned wrapped answer: a success flag, a one-element data array and paging fields. The decoded
// Page must be 2, taken from this body, even though the request asks for page=1. The install_url
// and occupation fields are present but are never asserted.
constexpr const char* pageAnswer = R"({"success":true,"data":[
  {"id":"1","name":"Go Review","description":"Reviews Go","author":"ann","category":"dev","stars":42,
   "github_url":"https://github.com/ann/go-review","install_url":"x","slug":"go-review","occupation":"o",
   "updated_at":"2026-01-02"}],"total":45,"page":2,"limit":20})";

// Each test gets its own temporary home and loopback server, so the environment and the recorded
// requests never leak between tests.
class ClientTest : public ::testing::Test {
 protected:
  // The base URL ends in a slash, yet every expected target below starts with a single "/api", so
  // the client must join base and path without doubling the slash. FailuresHaveTheirTexts sets the
  // base without the slash and uses the same path.
  void SetUp() override { home_.env().Set("ZELVIK_SKILLSMP_URL", server_.URL() + "/"); }

  // Answers every search with `status` and `body`.
  void Answer(int status, const std::string& body) {
    // Search and AISearch hit different paths, so both paths get the same recording handler and
    // LastTarget reports whichever was called last.
    for (const char* path : {"/api/v1/skills/search", "/api/v1/skills/ai-search"}) {
      // `status` and `body` are captured by value because the handler runs after Answer has
      // returned, when its parameters no longer exist.
      server_.Get(path, [this, status, body](const httplib::Request& req, httplib::Response& res) {
        // Handlers run on the server's threads while LastTarget runs on the test thread, so both
        // sides take `mu_`.
        std::lock_guard lock(mu_);
        // The raw request target is kept, not a parsed form, so the tests compare the exact
        // parameter order and percent-encoding the client produced.
        targets_.push_back(req.target);
        res.status = status;
        res.set_content(body, "application/json");
      });
    }
  }
  // The last request's path with its query, exactly as sent.
  std::string LastTarget() {
    std::lock_guard lock(mu_);
    // An empty list yields an empty string instead of calling back() on nothing.
    return targets_.empty() ? std::string() : targets_.back();
  }

  zelvik::testing::TempHome home_;
  LoopbackServer server_;
  // Guards `targets_` against the concurrent pushes and reads described above.
  std::mutex mu_;
  std::vector<std::string> targets_;
};

// Parameters arrive sorted by key, and limit=20 is always sent. An empty query becomes "*" (%2A),
// a page below 1 becomes 1, and an empty SortBy becomes "recent". A category appears only when it
// is non-empty.
TEST_F(ClientTest, SearchSendsSortedParametersWithDefaults) {
  Answer(200, pageAnswer);
  struct Case {
    std::string query;
    SearchOpts opts;
    std::string target;
  };
  // Third case traced: the spaces in "dev ops" become %20, not '+'. The query's UTF-8 bytes are
  // percent-encoded, and its '&' and '=' become %26 and %3D, so they cannot start a new parameter.
  const Case cases[] = {
      {"", {}, "/api/v1/skills/search?limit=20&page=1&q=%2A&sortBy=recent"},
      {"go review",
       {.Page = -3, .SortBy = "stars"},
       "/api/v1/skills/search?limit=20&page=1&q=go%20review&sortBy=stars"},
      {"тест&x=1",
       {.Page = 3, .SortBy = "", .Category = "dev ops"},
       "/api/v1/skills/search?category=dev%20ops&limit=20&page=3&q=%D1%82%D0%B5%D1%81%D1%82%26x%3D1&sortBy=recent"},
  };
  for (const auto& c : cases) {
    // A fresh client with an empty key per case, so nothing carries over between calls.
    auto result = New("").Search(Context::Background(), c.query, c.opts);
    ASSERT_TRUE(result.ok()) << result.error().Message();
    EXPECT_EQ(LastTarget(), c.target) << c.query;
  }
}

TEST_F(ClientTest, SearchDecodesThePage) {
  Answer(200, pageAnswer);
  auto result = New("").Search(Context::Background(), "go", {});
  ASSERT_TRUE(result.ok()) << result.error().Message();
  EXPECT_TRUE(result.value().Success);
  EXPECT_EQ(result.value().Total, 45);
  EXPECT_EQ(result.value().Page, 2);
  EXPECT_EQ(result.value().Limit, 20);
  ASSERT_EQ(result.value().Data.size(), 1u);
  const Skill& skill = result.value().Data[0];
  EXPECT_EQ(skill.ID, "1");
  EXPECT_EQ(skill.Name, "Go Review");
  EXPECT_EQ(skill.Description, "Reviews Go");
  EXPECT_EQ(skill.Author, "ann");
  EXPECT_EQ(skill.Category, "dev");
  EXPECT_EQ(skill.Stars, 42);
  EXPECT_EQ(skill.GithubURL, "https://github.com/ann/go-review");
  EXPECT_EQ(skill.Slug, "go-review");
  EXPECT_EQ(skill.UpdatedAt, "2026-01-02");
}

// A plain JSON array instead of the wrapper is accepted. Success is true, Total is the array
// length (2), and Page and Limit stay 0. The first item has no stars and the second has 3.
TEST_F(ClientTest, ABareListIsAcceptedWithItsLengthAsTotal) {
  Answer(200, R"([{"name":"a","slug":"a"},{"name":"b","slug":"b","stars":3}])");
  auto result = New("").Search(Context::Background(), "x", {});
  ASSERT_TRUE(result.ok()) << result.error().Message();
  EXPECT_TRUE(result.value().Success);
  EXPECT_EQ(result.value().Total, 2);
  EXPECT_EQ(result.value().Page, 0);
  EXPECT_EQ(result.value().Limit, 0);
  ASSERT_EQ(result.value().Data.size(), 2u);
  EXPECT_EQ(result.value().Data[1].Stars, 3);
}

// The status is checked before the body is decoded: the 500 case carries a valid page and still
// fails. Only 429 and 401 have their own texts; any other status gives "HTTP <code>".
TEST_F(ClientTest, FailuresHaveTheirTexts) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  const Case cases[] = {
      {429, "{}", "skillsmp: дневной лимит запросов исчерпан (429). Добавьте API ключ в Settings"},
      {401, "{}", "skillsmp: неверный API ключ (401)"},
      {500, pageAnswer, "skillsmp: HTTP 500"},
      {404, "", "skillsmp: HTTP 404"},
  };
  for (const auto& c : cases) {
    // A server per case, with the base URL switched to it and given no trailing slash. The handler
    // captures `c` by reference, which stays valid because the server is destroyed at the end of
    // the same iteration.
    LoopbackServer server;
    home_.env().Set("ZELVIK_SKILLSMP_URL", server.URL());
    server.Get("/api/v1/skills/search", [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    auto result = New("key").Search(Context::Background(), "x", {});
    EXPECT_EQ(result.error().Message(), c.message);
  }
}

// The bodies are not JSON, a wrapper whose data is an object, a total that is a string, and an
// array of numbers rather than objects. Every one must fail with the parse prefix. `rfind(prefix,
// 0) == 0` is a starts-with check.
TEST_F(ClientTest, AnswersThatAreNeitherShapeAreParseErrors) {
  for (const char* body : {"not json", R"({"data":{"skills":[]}})", R"({"total":"many"})", R"([1,2])"}) {
    LoopbackServer server;
    home_.env().Set("ZELVIK_SKILLSMP_URL", server.URL());
    server.Get("/api/v1/skills/search",
               [&](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/json"); });
    auto result = New("").Search(Context::Background(), "x", {});
    ASSERT_FALSE(result.ok()) << body;
    EXPECT_EQ(result.error().Message().rfind("skillsmp: parse JSON: ", 0), 0u) << result.error().Message();
  }
}

// An empty key sends no Authorization header at all, and a set key is sent as "Bearer <key>". The
// User-Agent is fixed. AISearch sends only the q parameter, with none of Search's defaults.
TEST_F(ClientTest, TheKeyIsSentOnlyWhenSet) {
  Answer(200, pageAnswer);
  ASSERT_TRUE(New("").Search(Context::Background(), "x", {}).ok());
  ASSERT_TRUE(New("sk-123").AISearch(Context::Background(), "semantic words").ok());
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].HeaderCount("Authorization"), 0u);
  EXPECT_EQ(requests[0].Header("User-Agent"), "zelvik/skillsmp");
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer sk-123");
  EXPECT_EQ(LastTarget(), "/api/v1/skills/ai-search?q=semantic%20words");
}

// A context cancelled before the call still fails through the request step. The message gets the
// transport prefix, while the error kind stays Cancelled.
TEST_F(ClientTest, TransportFailuresAndCancellationKeepTheirCause) {
  Answer(200, pageAnswer);
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto cancelled = New("").Search(ctx, "x", {});
  EXPECT_TRUE(cancelled.error().Is(ErrorKind::Cancelled)) << cancelled.error().Message();
  EXPECT_EQ(cancelled.error().Message().rfind("skillsmp: request failed: ", 0), 0u) << cancelled.error().Message();

  // A key with a line break would smuggle a header: refused before anything is sent.
  auto smuggled = New("k\r\nX-Evil: 1").Search(Context::Background(), "x", {});
  EXPECT_EQ(smuggled.error().Message().rfind("skillsmp: build request: ", 0), 0u) << smuggled.error().Message();
}

// With both variables unset, the public defaults apply. The web URL's trailing slash is dropped
// when joining. The slug is encoded as one segment: "a b/../c?d" becomes "a%20b%2F..%2Fc%3Fd", so
// '/' and '?' cannot change the path or add a query.
TEST_F(ClientTest, AddressesComeFromSettings) {
  home_.env().Set("ZELVIK_SKILLSMP_URL", std::nullopt);
  home_.env().Set("ZELVIK_SKILLSMP_WEB_URL", std::nullopt);
  EXPECT_EQ(APIBaseURL(), "https://skillsmp.com");
  EXPECT_EQ(APIKeyPageURL(), "https://skillsmp.com/settings/api");
  home_.env().Set("ZELVIK_SKILLSMP_WEB_URL", "http://127.0.0.1:9/");
  EXPECT_EQ(SkillPageURL("a b/../c?d"), "http://127.0.0.1:9/skills/a%20b%2F..%2Fc%3Fd");
}

// An in-memory credential store keeps the test off the system keyring. The stored value "
// sk-stored \n" comes back trimmed, and a missing secret gives "". The store is reset to null
// afterwards for later tests.
TEST_F(ClientTest, TheKeyIsReadFromTheSecretsStore) {
  store::secrets::SetCredentialStore(std::make_shared<platform::MemoryCredentialStore>());
  EXPECT_EQ(StoredAPIKey(), "");
  ASSERT_TRUE(store::secrets::Set(APIKeySecret, "  sk-stored \n").ok());
  EXPECT_EQ(StoredAPIKey(), "sk-stored");
  store::secrets::SetCredentialStore(nullptr);
}

}  // namespace
}  // namespace zelvik::skills
