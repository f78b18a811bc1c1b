// The general client: body caps, redirects, time limits, protocols and form bodies.
#include "net/client.h"

#include <gtest/gtest.h>

#include "support/loopback_server.h"

namespace zelvik::net {
namespace {

using zelvik::testing::LoopbackServer;

Request Get(const std::string& url) {
  Request r;
  r.url = url;
  return r;
}

TEST(Client, ReadsWholeBodiesOrUpToACap) {
  LoopbackServer server;
  server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Answer", "42");
    res.set_content(std::string(100000, 'b'), "text/plain");
  });
  auto whole = Client().Do(Context::Background(), Get(server.URL() + "/big"));
  ASSERT_TRUE(whole.ok()) << whole.err.Message();
  EXPECT_EQ(whole.value.status, 200);
  EXPECT_EQ(whole.value.body.size(), 100000u);
  EXPECT_EQ(whole.value.headers.Get("x-answer"), "42");
  EXPECT_FALSE(whole.value.truncated);

  auto capped = Client().Do(Context::Background(), Get(server.URL() + "/big"), 4096);
  ASSERT_TRUE(capped.ok()) << capped.err.Message();
  EXPECT_EQ(capped.value.body, std::string(4096, 'b'));
  EXPECT_TRUE(capped.value.truncated);
}

TEST(Client, FollowsRedirectsUnlessAskedNotTo) {
  LoopbackServer server;
  server.Get("/from", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/to", 302); });
  server.Get("/to", [](const httplib::Request&, httplib::Response& res) { res.set_content("landed", "text/plain"); });
  server.Get("/elsewhere",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd", 302); });

  auto followed = Client().Do(Context::Background(), Get(server.URL() + "/from"));
  ASSERT_TRUE(followed.ok());
  EXPECT_EQ(followed.value.body, "landed");

  auto kept = Client(ClientOptions{.followRedirects = false}).Do(Context::Background(), Get(server.URL() + "/from"));
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept.value.status, 302);
  EXPECT_EQ(kept.value.headers.Get("Location"), "/to");

  auto refused = Client().Do(Context::Background(), Get(server.URL() + "/elsewhere"));
  EXPECT_FALSE(refused.ok());
}

TEST(Client, OnlyHTTPAndHTTPSAreSpoken) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "not a url", ""}) {
    auto r = Client().Do(Context::Background(), Get(url));
    EXPECT_TRUE(r.err.Is(ErrorKind::InvalidInput)) << url << ": " << r.err.Message();
  }
}

TEST(Client, OwnTimeLimitEndsASlowAnswerAsTimeout) {
  LoopbackServer server;
  server.Get("/slow", [&server](const httplib::Request&, httplib::Response& res) {
    server.WaitForStop(std::chrono::seconds(20));
    res.set_content("late", "text/plain");
  });
  auto start = Clock::now();
  auto r = Client(ClientOptions{.timeout = std::chrono::milliseconds(300)})
               .Do(Context::Background(), Get(server.URL() + "/slow"));
  EXPECT_TRUE(r.err.Is(ErrorKind::Timeout)) << r.err.Message();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(Client, AlreadyCancelledContextSendsNothing) {
  LoopbackServer server;
  server.Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto r = Client().Do(ctx, Get(server.URL() + "/x"));
  EXPECT_TRUE(r.err.Is(ErrorKind::Cancelled));
  EXPECT_TRUE(server.Requests().empty());
}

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
  EXPECT_EQ(*r.body, "q=a%20b%26c%3D%D0%B4&n=1");
  auto resp = Client().Do(Context::Background(), r);
  ASSERT_TRUE(resp.ok()) << resp.err.Message();
  EXPECT_EQ(resp.value.body, "a b&c=д|1");
}

}  // namespace
}  // namespace zelvik::net

namespace zelvik::net {
namespace {

TEST(DialTCP, TellsAListeningPortFromAClosedOne) {
  int closedPort = 0;
  {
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

}  // namespace
}  // namespace zelvik::net
