// The general client: body caps, redirects, time limits, protocols and form bodies.
#include "net/client.h"

#include <gtest/gtest.h>

#include "net/redirect.h"
#include "support/loopback_server.h"

namespace zelvik::net {
namespace {

using zelvik::testing::LoopbackServer;

// Only the URL is set; every other field keeps Request's default, and these tests send such
// requests to handlers registered with Get.
Request Get(const std::string& url) {
  Request r;
  r.url = url;
  return r;
}

// The same 100000-byte answer is read twice: once with no cap, where the whole body and the
// headers arrive and truncated stays false, and once with a 4096-byte cap as Do's third argument,
// where exactly the first 4096 bytes are kept and truncated is set instead of an error.
TEST(Client, ReadsWholeBodiesOrUpToACap) {
  LoopbackServer server;
  server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Answer", "42");
    res.set_content(std::string(100000, 'b'), "text/plain");
  });
  auto whole = Client().Do(Context::Background(), Get(server.URL() + "/big"));
  ASSERT_TRUE(whole.ok()) << whole.error().Message();
  EXPECT_EQ(whole.value().status, 200);
  EXPECT_EQ(whole.value().body.size(), 100000u);
  // The server sets "X-Answer" and the test reads "x-answer", so header lookup must ignore case.
  EXPECT_EQ(whole.value().headers.Get("x-answer"), "42");
  EXPECT_FALSE(whole.value().truncated);

  auto capped = Client().Do(Context::Background(), Get(server.URL() + "/big"), 4096);
  ASSERT_TRUE(capped.ok()) << capped.error().Message();
  EXPECT_EQ(capped.value().body, std::string(4096, 'b'));
  EXPECT_TRUE(capped.value().truncated);
}

// /from redirects within the server to /to, while /elsewhere redirects to a file: URL, which the
// client must refuse even though it follows redirects by default.
TEST(Client, FollowsRedirectsUnlessAskedNotTo) {
  LoopbackServer server;
  server.Get("/from", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/to", 302); });
  server.Get("/to", [](const httplib::Request&, httplib::Response& res) { res.set_content("landed", "text/plain"); });
  server.Get("/elsewhere",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd", 302); });

  auto followed = Client().Do(Context::Background(), Get(server.URL() + "/from"));
  ASSERT_TRUE(followed.ok());
  EXPECT_EQ(followed.value().body, "landed");

  // With followRedirects off, the 302 itself is the successful answer, and its Location stays
  // relative, exactly as the server sent it.
  auto kept = Client(ClientOptions{.followRedirects = false}).Do(Context::Background(), Get(server.URL() + "/from"));
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept.value().status, 302);
  EXPECT_EQ(kept.value().headers.Get("Location"), "/to");

  auto refused = Client().Do(Context::Background(), Get(server.URL() + "/elsewhere"));
  EXPECT_FALSE(refused.ok());
}

// Each URL has a scheme other than http or https, or none at all (the empty string included), and
// Do must refuse every one with InvalidInput.
TEST(Client, OnlyHTTPAndHTTPSAreSpoken) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "not a url", ""}) {
    auto r = Client().Do(Context::Background(), Get(url));
    EXPECT_TRUE(r.error().Is(ErrorKind::InvalidInput)) << url << ": " << r.error().Message();
  }
}

// The handler holds its answer for as long as WaitForStop lets it, up to 20 seconds, so only the
// client's own 300 ms limit can end the request; the 5-second bound checks that the limit, not the
// handler, ended it, and that it was reported as Timeout.
TEST(Client, OwnTimeLimitEndsASlowAnswerAsTimeout) {
  LoopbackServer server;
  server.Get("/slow", [&server](const httplib::Request&, httplib::Response& res) {
    server.WaitForStop(std::chrono::seconds(20));
    res.set_content("late", "text/plain");
  });
  auto start = Clock::now();
  auto r = Client(ClientOptions{.timeout = std::chrono::milliseconds(300)})
               .Do(Context::Background(), Get(server.URL() + "/slow"));
  EXPECT_TRUE(r.error().Is(ErrorKind::Timeout)) << r.error().Message();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

// The context is cancelled before Do is called, so the result must be Cancelled and the server
// must have recorded no request at all.
TEST(Client, AlreadyCancelledContextSendsNothing) {
  LoopbackServer server;
  server.Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto r = Client().Do(ctx, Get(server.URL() + "/x"));
  EXPECT_TRUE(r.error().Is(ErrorKind::Cancelled));
  EXPECT_TRUE(server.Requests().empty());
}

// The value mixes a space, '&', '=' and a non-ASCII letter, and the server's own parameter parsing
// must give back the original text, so encoding and decoding have to agree.
TEST(Client, PostsFormBodies) {
  LoopbackServer server;
  server.Post("/form", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_param_value("q") + "|" + req.get_param_value("n"), "text/plain");
  });
  Request r;
  r.method = "POST";
  r.url = server.URL() + "/form";
  r.headers.Set("Content-Type", std::string(kFormContentType));
  r.body = FormEncode({{"q", "a b&c=д"}, {"n", "1"}});
  // Worked example: the space becomes %20 (not '+'), '&' becomes %26, '=' becomes %3D, and the
  // letter's two UTF-8 bytes become %D0%B4; the pairs keep their given order, joined by '&'.
  EXPECT_EQ(*r.body, "q=a%20b%26c%3D%D0%B4&n=1");
  auto resp = Client().Do(Context::Background(), r);
  ASSERT_TRUE(resp.ok()) << resp.error().Message();
  EXPECT_EQ(resp.value().body, "a b&c=д|1");
}

}  // namespace
}  // namespace zelvik::net

namespace zelvik::net {
namespace {

// The closed port comes from a server that no longer exists. DialTCP returns an empty Error for
// the listening port, ConnectionRefused for the closed one, and InvalidInput for an address with a
// path after the port.
TEST(DialTCP, TellsAListeningPortFromAClosedOne) {
  int closedPort = 0;
  {
    // The inner scope destroys this server at its closing brace, releasing its port before the
    // dial.
    testing::LoopbackServer gone;
    closedPort = gone.Port();
  }
  testing::LoopbackServer server;
  auto port = std::to_string(server.Port());
  EXPECT_FALSE(DialTCP(Context::Background(), "127.0.0.1:" + port, std::chrono::seconds(2)));
  auto refused = DialTCP(Context::Background(), "127.0.0.1:" + std::to_string(closedPort), std::chrono::seconds(2));
  EXPECT_TRUE(refused.Is(ErrorKind::ConnectionRefused)) << refused.Message();
  EXPECT_TRUE(DialTCP(Context::Background(), "127.0.0.1:1/x", std::chrono::seconds(2)).Is(ErrorKind::InvalidInput));
}

// An answer that never ends (or is merely huge) is cut at the client's own limit with an
// error, instead of growing memory until the time limit.
TEST(Client, WholeBodyReadsStopAtTheirLimit) {
  // The provider streams 1 MiB blocks until the server is stopping, so the body never ends. The
  // default Client must cut it at its 32 MiB whole-body limit with InvalidInput, and the message
  // must name that limit.
  LoopbackServer server;
  server.Get("/endless", [&server](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [&server](size_t, httplib::DataSink& sink) {
      const std::string block(1 << 20, ' ');
      return !server.Stopping() && sink.write(block.data(), block.size());
    });
  });
  auto r = Client().Do(Context::Background(), Get(server.URL() + "/endless"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(ErrorKind::InvalidInput)) << r.error().Message();
  EXPECT_NE(r.error().Message().find("larger than 32 MiB"), std::string::npos) << r.error().Message();
}

// Keys stay with their host: a redirect to another origin (here another port) carries
// none of the headers that could authorise us; one within the origin keeps them all.
TEST(Client, RedirectToAnotherOriginDropsKeyHeaders) {
  // origin and target listen on different ports, so they are different origins. GET /away reaches
  // target through a 302, POST /away through a 307, and /near redirects to /here on origin itself.
  LoopbackServer target;
  target.Get("/to", [](const httplib::Request&, httplib::Response& res) { res.set_content("landed", "text/plain"); });
  target.Post("/to",
              [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "text/plain"); });
  LoopbackServer origin;
  origin.Get("/away",
             [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(target.URL() + "/to", 302); });
  origin.Post("/away",
              [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(target.URL() + "/to", 307); });
  origin.Get("/near", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/here", 301); });
  origin.Get("/here", [](const httplib::Request&, httplib::Response& res) { res.set_content("here", "text/plain"); });

  // These four headers could authorise a request; withKeys sends all of them, plus User-Agent and
  // Content-Type, which are not secret, and a JSON body for POST.
  const std::vector<std::string> secrets = {"Authorization", "x-api-key", "X-Service-Token", "Cookie"};
  auto withKeys = [&](std::string method, const std::string& url) {
    Request r = Get(url);
    r.method = std::move(method);
    for (const auto& name : secrets) r.headers.Set(name, "secret-" + name);
    r.headers.Set("User-Agent", "zelvik-test");
    r.headers.Set("Content-Type", "application/json");
    if (r.method == "POST") r.body = "{\"q\":1}";
    return r;
  };

  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    auto away = Client().Do(Context::Background(), withKeys(method, origin.URL() + "/away"));
    ASSERT_TRUE(away.ok()) << away.error().Message();
    EXPECT_EQ(away.value().status, 200);
  }
  // target must have seen exactly two requests, GET and then POST in loop order. Neither may carry
  // any of the four headers, but User-Agent still passes on.
  auto landed = target.Requests();
  ASSERT_EQ(landed.size(), 2u);
  for (const auto& request : landed) {
    SCOPED_TRACE(request.method);
    for (const auto& name : secrets) EXPECT_EQ(request.HeaderCount(name), 0u) << name;
    EXPECT_EQ(request.Header("User-Agent"), "zelvik-test");
  }
  // 307 repeats the POST with its body.
  EXPECT_EQ(landed[1].method, "POST");
  EXPECT_EQ(landed[1].body, "{\"q\":1}");

  // A redirect within the origin keeps every header: the last request origin recorded is /here,
  // with each secret value unchanged.
  auto near = Client().Do(Context::Background(), withKeys("GET", origin.URL() + "/near"));
  ASSERT_TRUE(near.ok()) << near.error().Message();
  EXPECT_EQ(near.value().body, "here");
  auto atOrigin = origin.Requests();
  ASSERT_FALSE(atOrigin.empty());
  EXPECT_EQ(atOrigin.back().path, "/here");
  for (const auto& name : secrets) EXPECT_EQ(atOrigin.back().Header(name), "secret-" + name) << name;
}

// /loop redirects to itself forever. With maxRedirects = 3 the client sends the first request and
// three redirected ones, four in all, and then fails with a message naming the limit.
TEST(Client, RedirectLoopsEndAtTheLimit) {
  LoopbackServer server;
  server.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
  auto r = Client(ClientOptions{.maxRedirects = 3}).Do(Context::Background(), Get(server.URL() + "/loop"));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().Message().find("stopped after 3 redirects"), std::string::npos) << r.error().Message();
  EXPECT_EQ(server.Requests().size(), 4u);
}

// ResolveRedirect takes the current URL and a Location value and returns the absolute target plus
// whether it keeps the origin. A differently cased host with an explicit :443 stays the same
// origin, and the URL is kept as written. Port 8443, another host, or http to https on the same
// host and port all count as another origin. https to http is refused, whatever the case of the
// schemes.
TEST(Client, ResolveRedirectJudgesTheOrigin) {
  struct Case {
    const char* from;
    const char* location;
    const char* url;  // empty: refused
    bool sameOrigin;
  };
  const Case cases[] = {
      {"https://api.example.com/v1/x", "/v2/y", "https://api.example.com/v2/y", true},
      {"https://api.example.com/v1/x", "y?z=1", "https://api.example.com/v1/y?z=1", true},
      {"https://api.example.com/v1/x", "https://API.example.com:443/z", "https://API.example.com:443/z", true},
      {"https://api.example.com/v1/x", "https://api.example.com:8443/z", "https://api.example.com:8443/z", false},
      {"https://api.example.com/v1/x", "https://evil.example.net/z", "https://evil.example.net/z", false},
      {"http://127.0.0.1:8080/a", "https://127.0.0.1:8080/a", "https://127.0.0.1:8080/a", false},
      {"https://api.example.com/v1/x", "http://api.example.com/v1/x", "", false},
      {"HTTPS://api.example.com/v1/x", "HTTP://evil.example.net/", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.location);
    auto target = ResolveRedirect(c.from, c.location);
    // An empty expected url marks a case that must fail with InvalidInput and a message mentioning
    // "https to http".
    if (std::string_view(c.url).empty()) {
      ASSERT_FALSE(target.ok());
      EXPECT_TRUE(target.error().Is(ErrorKind::InvalidInput));
      EXPECT_NE(target.error().Message().find("https to http"), std::string::npos) << target.error().Message();
      continue;
    }
    ASSERT_TRUE(target.ok()) << target.error().Message();
    EXPECT_EQ(target.value().url, c.url);
    EXPECT_EQ(target.value().sameOrigin, c.sameOrigin);
  }
}

}  // namespace
}  // namespace zelvik::net
