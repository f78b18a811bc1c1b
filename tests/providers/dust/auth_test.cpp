// The Dust sign-in against loopback WorkOS and Dust servers: the device-code polling
// rules, token storage and refresh, the region and its host, the account lookups.
#include "providers/dust/auth.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "providers/dust/dust_fixture.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace zelvik::providers::dust {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using ::testing::HasSubstr;
using testing::JSONReply;
using testing::Token;
using zelvik::testing::LoopbackServer;

class DustAuthTest : public ::testing::Test {
 protected:
  std::shared_ptr<Auth> MakeAuth() {
    return std::make_shared<Auth>(
        testing::TestAuthConfig(store, workos.URL(), dust.URL(), dustEU.URL(), clock, opened));
  }
  std::string Stored(const char* name) {
    auto value = store->Get(name);
    return value.ok() ? value.value() : "";
  }
  void SignIn(const std::string& access, const std::string& refresh, const std::string& workspace = "") {
    store->Set(kAccessTokenEntry, access);
    store->Set(kRefreshTokenEntry, refresh);
    if (!workspace.empty()) store->Set(kWorkspaceEntry, workspace);
    store->Set(kRegionEntry, "us-central1");
  }
  // Answers the device authorization with `answer`.
  void DeviceCode(const Json& answer) {
    workos.Post("/user_management/authorize/device",
                [answer](const httplib::Request&, httplib::Response& res) { JSONReply(res, answer); });
  }
  std::size_t Count(const LoopbackServer& server, const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : server.Requests()) n += r.path == path;
    return n;
  }

  LoopbackServer workos;
  LoopbackServer dust;
  LoopbackServer dustEU;
  std::shared_ptr<MemoryTokenStore> store = std::make_shared<MemoryTokenStore>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
};

TEST_F(DustAuthTest, SignInPollsAtTheIntervalSlowsDownAndStoresTheGrant) {
  DeviceCode({{"device_code", "dev-1"},
              {"user_code", "ABCD-EFGH"},
              {"verification_uri", "https://auth.example/device"},
              {"verification_uri_complete", "https://auth.example/device?code=ABCD-EFGH"},
              {"expires_in", 600}});  // no interval: 5 s
  const std::string access = Token("granted", 3600, "europe-west1");
  std::atomic<int> polls{0};
  workos.Post("/user_management/authenticate", [&](const httplib::Request&, httplib::Response& res) {
    int n = ++polls;
    if (n == 1) return JSONReply(res, {{"error", "authorization_pending"}}, 400);
    if (n <= 7) return JSONReply(res, {{"error", "slow_down"}}, 400);
    JSONReply(res, {{"access_token", access}, {"refresh_token", "refresh-1"}, {"token_type", "Bearer"}});
  });
  std::vector<std::pair<std::string, std::string>> codes;
  auto err = MakeAuth()->Login(Context::Background(),
                               [&](const std::string& code, const std::string& url) { codes.emplace_back(code, url); });
  ASSERT_FALSE(err) << err.Message();
  // 5 s, unchanged after "pending"; then +2 s per "slow_down" up to 15 s, where it stays.
  std::vector<Clock::duration> expected = {5s, 5s, 7s, 9s, 11s, 13s, 15s, 15s};
  EXPECT_EQ(clock->waits, expected);
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].first, "ABCD-EFGH");
  EXPECT_EQ(codes[0].second, "https://auth.example/device?code=ABCD-EFGH");
  EXPECT_EQ(*opened, std::vector<std::string>{"https://auth.example/device?code=ABCD-EFGH"});
  EXPECT_EQ(Stored(kAccessTokenEntry), access);
  EXPECT_EQ(Stored(kRefreshTokenEntry), "refresh-1");
  EXPECT_EQ(Stored(kRegionEntry), "europe-west1");

  auto requests = workos.Requests();
  ASSERT_EQ(requests.size(), 9u);
  EXPECT_EQ(requests[0].body, "client_id=nmtfku_75ITKI70P4DTJF1FA35369F3VK&scope=openid%20profile%20email");
  EXPECT_EQ(requests[1].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_THAT(requests[1].body, HasSubstr("grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code"));
  EXPECT_THAT(requests[1].body, HasSubstr("device_code=dev-1"));
  EXPECT_THAT(requests[1].body, HasSubstr("client_id=nmtfku_75ITKI70P4DTJF1FA35369F3VK"));
}

TEST_F(DustAuthTest, TheClientIdentifierIsASetting) {
  zelvik::testing::ScopedEnv env;
  env.Set("ZELVIK_DUST_CLIENT_ID", "client_other");
  env.Set("ZELVIK_WORKOS_URL", workos.URL() + "/");
  env.Set("ZELVIK_DUST_URL", dust.URL());
  env.Set("ZELVIK_DUST_EU_URL", dustEU.URL());
  auto config = DefaultAuthConfig(store);
  EXPECT_EQ(config.clientID, "client_other");
  EXPECT_EQ(config.workosURL, workos.URL());
  EXPECT_EQ(config.dustURL, dust.URL());
  EXPECT_EQ(config.dustEUURL, dustEU.URL());
  env.Set("ZELVIK_DUST_CLIENT_ID", std::nullopt);
  EXPECT_EQ(DefaultAuthConfig(store).clientID, kDefaultClientID);
}

TEST_F(DustAuthTest, TheShortLinkIsUsedWhenTheCompleteOneIsEmpty) {
  DeviceCode({{"device_code", "d"},
              {"user_code", "U"},
              {"verification_uri", "https://auth.example/device"},
              {"verification_uri_complete", ""},
              {"expires_in", 0}});
  std::string shown;
  auto err = MakeAuth()->Login(Context::Background(), [&](const std::string&, const std::string& url) { shown = url; });
  // expires_in 0: the sign-in times out without a single poll.
  EXPECT_EQ(err.Message(), "authentication timed out");
  EXPECT_EQ(shown, "https://auth.example/device");
  EXPECT_EQ(*opened, std::vector<std::string>{"https://auth.example/device"});
  EXPECT_EQ(Count(workos, "/user_management/authenticate"), 0u);
  EXPECT_TRUE(clock->waits.empty());
}

TEST_F(DustAuthTest, AbsurdTimesFromTheServiceAreBoundedToADay) {
  DeviceCode({{"device_code", "d"},
              {"user_code", "U"},
              {"verification_uri", "https://a.example"},
              {"expires_in", 1000000000000000LL},
              {"interval", 1000000000000000LL}});
  workos.Post("/user_management/authenticate", [](const httplib::Request&, httplib::Response& res) {
    JSONReply(res, {{"error", "authorization_pending"}}, 400);
  });
  auto err = MakeAuth()->Login(Context::Background(), nullptr);
  EXPECT_EQ(err.Message(), "authentication timed out");
  EXPECT_EQ(clock->waits, std::vector<Clock::duration>{24h});
}

TEST_F(DustAuthTest, SignInFailuresReportTheirStepAndStoreNothing) {
  struct Case {
    const char* name;
    int deviceStatus;
    std::string deviceBody;
    int tokenStatus;
    std::string tokenBody;
    std::string expected;
  };
  const std::string goodDevice =
      R"({"device_code":"d","user_code":"U","verification_uri":"https://a.example","expires_in":60,"interval":2})";
  const Case cases[] = {
      {"device refused", 503, "busy", 0, "", "device authorize HTTP 503: busy"},
      {"device malformed", 200, "<html>", 0, "", "decode device code response: "},
      {"token error code", 200, goodDevice, 400, R"({"error":"access_denied","error_description":"The user said no"})",
       "auth error: access_denied — The user said no"},
      {"token no code", 200, goodDevice, 500, "oops", "unexpected token response HTTP 500"},
      {"token malformed", 200, goodDevice, 200, "{not json", "decode token response: "},
      {"grant without token", 200, goodDevice, 200, R"({"refresh_token":"r"})", "decode token response: "},
  };
  for (const auto& c : cases) {
    LoopbackServer server;
    server.Post("/user_management/authorize/device", [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.deviceStatus;
      res.set_content(c.deviceBody, "application/json");
    });
    server.Post("/user_management/authenticate", [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.tokenStatus;
      res.set_content(c.tokenBody, "application/json");
    });
    auto fresh = std::make_shared<MemoryTokenStore>();
    Auth auth(testing::TestAuthConfig(fresh, server.URL(), dust.URL(), dustEU.URL(), clock, opened));
    auto err = auth.Login(Context::Background(), nullptr);
    EXPECT_TRUE(err.Message().starts_with(c.expected)) << c.name << ": " << err.Message();
    EXPECT_FALSE(fresh->Get(kAccessTokenEntry).ok()) << c.name;
  }
}

TEST_F(DustAuthTest, AnUnreachableServiceIsReportedWithItsKind) {
  auto closedPort = "http://127.0.0.1:1";
  Auth auth(testing::TestAuthConfig(store, closedPort, dust.URL(), dustEU.URL(), clock, opened));
  auto err = auth.Login(Context::Background(), nullptr);
  EXPECT_TRUE(err.Message().starts_with("device authorize: ")) << err.Message();
  EXPECT_TRUE(err.Is(ErrorKind::ConnectionRefused));

  SignIn(Token("old", 10), "refresh-1");
  auto refreshed = auth.Refresh(Context::Background());
  EXPECT_TRUE(refreshed.Message().starts_with("refresh: ")) << refreshed.Message();
  // Offline is not a sign-out.
  EXPECT_EQ(Stored(kRefreshTokenEntry), "refresh-1");
}

TEST_F(DustAuthTest, CancellingTheSignInEndsTheWait) {
  DeviceCode({{"device_code", "d"}, {"user_code", "U"}, {"verification_uri", "https://a.example"}, {"expires_in", 60}});
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto err = MakeAuth()->Login(ctx, nullptr);
  EXPECT_TRUE(err.Is(ErrorKind::Cancelled)) << err.Message();
}

TEST_F(DustAuthTest, AnExpiringTokenIsRenewedOnUse) {
  const std::string renewed = Token("new", 3600, "europe-west1");
  workos.Post("/user_management/authenticate", [&](const httplib::Request& req, httplib::Response& res) {
    EXPECT_EQ(req.body, "grant_type=refresh_token&client_id=nmtfku_75ITKI70P4DTJF1FA35369F3VK&refresh_token=refresh-1");
    JSONReply(res, {{"access_token", renewed}, {"refresh_token", "refresh-2"}});
  });
  SignIn(Token("old", 30), "refresh-1", "ws1");
  auto auth = MakeAuth();
  EXPECT_EQ(auth->BaseURL(), dust.URL());
  auto token = auth->ValidAccessToken(Context::Background());
  ASSERT_TRUE(token.ok()) << token.error().Message();
  EXPECT_EQ(token.value(), renewed);
  EXPECT_EQ(Stored(kRefreshTokenEntry), "refresh-2");
  // The new token names Europe: the next call goes to the European host.
  EXPECT_EQ(auth->BaseURL(), dustEU.URL());
  // A fresh token is used as it is.
  EXPECT_EQ(auth->ValidAccessToken(Context::Background()).value(), renewed);
  EXPECT_EQ(Count(workos, "/user_management/authenticate"), 1u);
}

TEST_F(DustAuthTest, TokensWhoseExpiryCannotBeReadAreRenewedEveryTime) {
  const std::string cases[] = {
      testing::MakeJWT({{"sub", "no exp"}}),
      testing::MakeJWT({{"exp", "tomorrow"}}),
      "header.payload",
      "a.!!!.c",
  };
  for (const auto& token : cases) EXPECT_TRUE(jwtExpiresSoon(token)) << token;
  EXPECT_TRUE(jwtExpiresSoon(Token("t", 59)));
  EXPECT_FALSE(jwtExpiresSoon(Token("t", 120)));
  EXPECT_FALSE(jwtExpiresSoon(testing::MakeJWT({{"exp", 1e300}})));

  std::atomic<int> refreshes{0};
  workos.Post("/user_management/authenticate", [&](const httplib::Request&, httplib::Response& res) {
    ++refreshes;
    JSONReply(res, {{"access_token", testing::MakeJWT({{"sub", "still no exp"}})}, {"refresh_token", "r"}});
  });
  SignIn(testing::MakeJWT({{"sub", "no exp"}}), "r");
  auto auth = MakeAuth();
  EXPECT_TRUE(auth->ValidAccessToken(Context::Background()).ok());
  EXPECT_TRUE(auth->ValidAccessToken(Context::Background()).ok());
  EXPECT_EQ(refreshes.load(), 2);
}

TEST_F(DustAuthTest, TheRegionIsReadFromEitherBase64Alphabet) {
  // "??>" encodes to "Pz8-" in the URL-safe alphabet: the standard decoder refuses it.
  std::string urlSafe = testing::MakeJWT({{"pad", "?\?>"}, {"https://dust.tt/region", "europe-west1"}});
  EXPECT_EQ(extractRegionFromJWT(urlSafe), "europe-west1");
  EXPECT_EQ(extractRegionFromJWT(testing::MakeJWT({{"sub", "x"}})), "us-central1");
  EXPECT_EQ(extractRegionFromJWT(testing::MakeJWT({{"https://dust.tt/region", ""}})), "us-central1");
  EXPECT_EQ(extractRegionFromJWT("only.two"), "us-central1");
  EXPECT_EQ(extractRegionFromJWT("a.b.c.d"), "us-central1");
  store->Set(kRegionEntry, "us-central1");
  EXPECT_EQ(MakeAuth()->BaseURL(), dust.URL());
}

TEST_F(DustAuthTest, ARejectedRefreshSignsOut) {
  workos.Post("/user_management/authenticate", [](const httplib::Request&, httplib::Response& res) {
    JSONReply(res, {{"error", "invalid_grant"}}, 401);
  });
  SignIn(Token("old", 10), "refresh-1", "ws1");
  auto auth = MakeAuth();
  auto token = auth->ValidAccessToken(Context::Background());
  EXPECT_EQ(token.error().Message(), R"(refresh HTTP 401: {"error":"invalid_grant"})");
  for (const char* name : {kAccessTokenEntry, kRefreshTokenEntry, kWorkspaceEntry, kRegionEntry}) {
    EXPECT_FALSE(store->Get(name).ok()) << name;
  }
  EXPECT_EQ(auth->ValidAccessToken(Context::Background()).error().Message(), "not logged in to Dust");
  EXPECT_EQ(auth->Refresh(Context::Background()).Message(), "no refresh token stored; please run `zelvik dust login`");
}

TEST_F(DustAuthTest, ARejectionOfAnOlderRefreshTokenKeepsTheNewSignIn) {
  const std::string newer = Token("newer");
  workos.Post("/user_management/authenticate", [&](const httplib::Request&, httplib::Response& res) {
    // A sign-in finishes while this refresh is on its way.
    store->Set(kAccessTokenEntry, newer);
    store->Set(kRefreshTokenEntry, "refresh-new");
    JSONReply(res, {{"error", "invalid_grant"}}, 400);
  });
  SignIn(Token("old", 10), "refresh-old", "ws1");
  auto err = MakeAuth()->Refresh(Context::Background());
  EXPECT_TRUE(err.Message().starts_with("refresh HTTP 400")) << err.Message();
  EXPECT_EQ(Stored(kAccessTokenEntry), newer);
  EXPECT_EQ(Stored(kRefreshTokenEntry), "refresh-new");
  EXPECT_EQ(Stored(kWorkspaceEntry), "ws1");
}

TEST_F(DustAuthTest, ConcurrentUsersOfAnExpiringTokenRefreshItOnce) {
  std::atomic<int> refreshes{0};
  workos.Post("/user_management/authenticate", [&](const httplib::Request& req, httplib::Response& res) {
    int n = ++refreshes;
    // The service accepts a refresh token once.
    if (req.body.find("refresh_token=refresh-1") == std::string::npos)
      return JSONReply(res, {{"error", "invalid_grant"}}, 400);
    workos.WaitForStop(50ms);  // gives the other callers time to pile up behind the lock
    JSONReply(res, {{"access_token", Token("new-" + std::to_string(n))}, {"refresh_token", "refresh-2"}});
  });
  SignIn(Token("old", 10), "refresh-1", "ws1");
  auto auth = MakeAuth();
  std::vector<Result<std::string>> results(6);
  zelvik::testing::RunInThreads(6, [&](int i) { results[i] = auth->ValidAccessToken(Context::Background()); });
  for (const auto& r : results) {
    ASSERT_TRUE(r.ok()) << r.error().Message();
    EXPECT_EQ(r.value(), results[0].value());
  }
  EXPECT_EQ(refreshes.load(), 1);
  EXPECT_EQ(Stored(kRefreshTokenEntry), "refresh-2");
}

TEST_F(DustAuthTest, StatusTellsASignOutFromAnOfflineRefresh) {
  dust.Get("/api/v1/me", [](const httplib::Request& req, httplib::Response& res) {
    EXPECT_EQ(req.get_header_value("X-Dust-CLI-Version"), "0.4.5");
    EXPECT_EQ(req.get_header_value("User-Agent"), "Dust CLI");
    EXPECT_FALSE(req.has_header("Content-Type"));
    JSONReply(res, {{"user", {{"email", "ann@example.com"}, {"workspaces", Json::array()}}}});
  });
  auto auth = MakeAuth();
  EXPECT_FALSE(auth->Status(Context::Background()).LoggedIn);

  const std::string token = Token("fresh");
  SignIn(token, "r", "ws1");
  auto status = auth->Status(Context::Background());
  EXPECT_TRUE(status.LoggedIn);
  EXPECT_EQ(status.Email, "ann@example.com");
  EXPECT_EQ(status.WorkspaceID, "ws1");
  EXPECT_EQ(status.Region, "us-central1");
  EXPECT_EQ(dust.Requests().back().Header("Authorization"), "Bearer " + token);

  // Without a workspace the e-mail is not looked up.
  store->Delete(kWorkspaceEntry);
  EXPECT_EQ(auth->Status(Context::Background()).Email, "");

  // An expired token that cannot be renewed because the service is unreachable: still signed in.
  Auth offline(testing::TestAuthConfig(store, "http://127.0.0.1:1", dust.URL(), dustEU.URL(), clock, opened));
  SignIn(Token("old", 10), "r", "ws1");
  status = offline.Status(Context::Background());
  EXPECT_TRUE(status.LoggedIn);
  EXPECT_EQ(status.Email, "");

  // The same token refused by the service: signed out.
  workos.Post("/user_management/authenticate", [](const httplib::Request&, httplib::Response& res) {
    JSONReply(res, {{"error", "invalid_grant"}}, 400);
  });
  status = auth->Status(Context::Background());
  EXPECT_FALSE(status.LoggedIn);
  EXPECT_EQ(status.WorkspaceID, "");
}

TEST_F(DustAuthTest, WorkspacesAreListedInOrderAndA401IsRetriedOnceAfterARefresh) {
  std::atomic<int> mes{0};
  dust.Get("/api/v1/me", [&](const httplib::Request&, httplib::Response& res) {
    if (++mes <= 2) return JSONReply(res, {{"error", "expired"}}, 401);
    JSONReply(res, {{"user",
                     {{"email", "a@b.c"},
                      {"workspaces",
                       {{{"sId", "w2"}, {"name", "Second"}, {"role", "admin"}},
                        {{"sId", "w1"}, {"name", "First"}, {"role", "user"}}}}}}});
  });
  std::atomic<int> refreshes{0};
  workos.Post("/user_management/authenticate", [&](const httplib::Request&, httplib::Response& res) {
    JSONReply(res, {{"access_token", Token("renewed-" + std::to_string(++refreshes))}, {"refresh_token", "r2"}});
  });
  SignIn(Token("t"), "r1");
  auto auth = MakeAuth();
  auto first = auth->FetchWorkspaces(Context::Background());
  EXPECT_EQ(first.error().Message(), R"(/me HTTP 401: {"error":"expired"})");
  EXPECT_EQ(mes.load(), 2);
  EXPECT_EQ(refreshes.load(), 1);

  auto second = auth->FetchWorkspaces(Context::Background());
  ASSERT_TRUE(second.ok()) << second.error().Message();
  ASSERT_EQ(second.value().size(), 2u);
  EXPECT_EQ(second.value()[0].SID, "w2");
  EXPECT_EQ(second.value()[0].Name, "Second");
  EXPECT_EQ(second.value()[1].SID, "w1");

  EXPECT_FALSE(auth->SaveWorkspaceID("w1"));
  EXPECT_EQ(Stored(kWorkspaceEntry), "w1");
  EXPECT_FALSE(auth->ClearAll());
  EXPECT_EQ(Stored(kAccessTokenEntry), "");
  EXPECT_EQ(Stored(kWorkspaceEntry), "");
}

TEST(DustRateLimit, TheDetailComesFromTheBodyInOrderOfPreference) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"error":{"message":"slow down"},"message":"top"})", "slow down"},
      {R"({"error":{"message":""},"message":"top"})", "top"},
      {"  plain text  ", "plain text"},
      {"", "no details from server"},
  };
  for (const auto& [body, detail] : cases) {
    EXPECT_EQ(parseDust429(body).Message(), "Dust 429: " + detail + " (OAuth active — not an API key issue)") << body;
  }
}

TEST(DustBrowser, OnlyWebLinksAreHandedToTheBrowser) {
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "https://", "ftp://example.com", ""}) {
    EXPECT_EQ(openBrowser(url).Message(), "invalid login URL for browser") << url;
  }
}

}  // namespace
}  // namespace zelvik::providers::dust
