// JSON POST/GET against a real loopback server: headers, decoding and error answers.
#include "net/json_http.h"

#include <gtest/gtest.h>

#include "net/status_error.h"
#include "support/loopback_server.h"

namespace zelvik::net {
namespace {

using zelvik::testing::LoopbackServer;

// The answer holds two JSON values back to back, and only the first may land in out. The caller's
// lower-case "user-agent" must replace the fixed User-Agent instead of adding a second one, so
// HeaderCount is 1. Content-Type and Accept stay application/json, and no Expect header is sent.
TEST(PostJSON, SendsFixedHeadersThenCallerHeadersAndDecodesTheFirstValue) {
  LoopbackServer server;
  server.Post("/v1/echo", [](const httplib::Request&, httplib::Response& res) {
    // Two values back to back: only the first counts, as with a streaming decoder.
    res.set_content(R"({"ok":true,"n":2} {"second":1})", "application/json");
  });
  Json out;
  Error err = PostJSON(Context::Background(), NewClient(), server.URL() + "/v1/echo",
                       {{"user-agent", "mine/1.0"}, {"Authorization", "Bearer k"}}, Json{{"model", "m"}}, &out);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(out, (Json{{"ok", true}, {"n", 2}}));

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& req = requests[0];
  EXPECT_EQ(req.method, "POST");
  // The body is the compact serialization of the Json given, with no spaces.
  EXPECT_EQ(req.body, R"({"model":"m"})");
  EXPECT_EQ(req.Header("Content-Type"), "application/json");
  EXPECT_EQ(req.Header("Accept"), "application/json");
  EXPECT_EQ(req.Header("User-Agent"), "mine/1.0");
  EXPECT_EQ(req.HeaderCount("User-Agent"), 1u);
  EXPECT_EQ(req.Header("Authorization"), "Bearer k");
  EXPECT_EQ(req.HeaderCount("Expect"), 0u);
}

TEST(PostJSON, ErrorStatusesBecomeHTTPStatusErrors) {
  LoopbackServer server;
  server.Post("/json", [](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_content(R"({"error":{"message":"Unauthorized client","type":"x"}})", "application/json");
  });
  server.Post("/html", [](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_content("<html>" + std::string(400, 'h') + "</html>", "text/html");
  });
  server.Post("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 401; });

  Error err = PostJSON(Context::Background(), NewClient(), server.URL() + "/json", {}, Json::object(), nullptr);
  // For the JSON 401, the message is a fixed explanation of the kind of rejection, not the body's
  // message text copied through.
  EXPECT_EQ(err.Message(),
            "401 Unauthorized: unauthorized_client (server rejected this client type). This is not an API key issue.");
  err = PostJSON(Context::Background(), NewClient(), server.URL() + "/html", {}, Json::object(), nullptr);
  ASSERT_NE(err.As<HTTPStatusError>(), nullptr);
  EXPECT_EQ(err.As<HTTPStatusError>()->Status, 503);
  // Worked example: the body is "<html>" followed by 400 'h' and "</html>", 413 characters. The
  // message keeps its first 240 characters ("<html>" plus 234 'h') and adds "...". The error is an
  // HTTPStatusError with Status 503, which IsTransientHTTP counts as transient.
  EXPECT_EQ(err.Message(), "503 Service Unavailable: <html>" + std::string(234, 'h') + "...");
  EXPECT_TRUE(IsTransientHTTP(err));
  err = PostJSON(Context::Background(), NewClient(), server.URL() + "/empty", {}, Json::object(), nullptr);
  // A 401 with no body gets fixed advice about the API key instead of body text.
  EXPECT_EQ(err.Message(), "401 Unauthorized: invalid or expired API key. Check it in Настройки → API Keys");
}

// Each failure is prefixed with the step where it happened: "decode response: " for an answer that
// is not JSON, "http do: " for a refused connection (still Is ConnectionRefused), and "new
// request: " for a header value with CR/LF or a file: URL.
TEST(PostJSON, BadAnswersAndTransportFailuresKeepTheirStep) {
  LoopbackServer server;
  server.Post("/garbage", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html>not json</html>", "text/html");
  });
  Json out;
  Error err = PostJSON(Context::Background(), NewClient(), server.URL() + "/garbage", {}, Json::object(), &out);
  EXPECT_EQ(err.Message(), "decode response: answer is not JSON (HTTP 200, content type \"text/html\")");
  // Without a destination the body is not looked at.
  EXPECT_FALSE(PostJSON(Context::Background(), NewClient(), server.URL() + "/garbage", {}, Json::object(), nullptr));

  // The inner scope destroys this server at its closing brace, so its port is closed for the
  // refused-connection case.
  int closedPort = 0;
  {
    LoopbackServer gone;
    closedPort = gone.Port();
  }
  err = PostJSON(Context::Background(), NewClient(), "http://127.0.0.1:" + std::to_string(closedPort) + "/x", {},
                 Json::object(), nullptr);
  EXPECT_TRUE(err.Message().starts_with("http do: ")) << err.Message();
  EXPECT_TRUE(err.Is(ErrorKind::ConnectionRefused)) << err.Message();

  err = PostJSON(Context::Background(), NewClient(), server.URL() + "/x", {{"X-Bad", "a\r\nInjected: 1"}},
                 Json::object(), nullptr);
  EXPECT_TRUE(err.Message().starts_with("new request: ")) << err.Message();
  err = PostJSON(Context::Background(), NewClient(), "file:///etc/passwd", {}, Json::object(), nullptr);
  EXPECT_TRUE(err.Message().starts_with("new request: ")) << err.Message();
  // Only the two /garbage posts reach the server: the header with CR/LF and the file: URL fail
  // before anything is sent, and the closed port belongs to another server.
  EXPECT_TRUE(server.Requests().size() == 2u);
}

// GetJSON fills out by reference. It sends Accept, a default User-Agent and the caller's extra
// header, but no Content-Type, since it has no body. Its decode failure carries no "decode
// response: " prefix, unlike PostJSON's, but it is still InvalidInput and names the status and
// content type.
TEST(GetJSON, DecodeFailureHasNoPrefixAndHeadersAreSet) {
  LoopbackServer server;
  server.Get("/models", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data":[{"id":"a"}]})", "application/json");
  });
  server.Get("/bad", [](const httplib::Request&, httplib::Response& res) { res.set_content("{oops", "text/plain"); });
  Json out;
  ASSERT_FALSE(GetJSON(Context::Background(), NewClient(), server.URL() + "/models", {{"X-Extra", "1"}}, out));
  EXPECT_EQ(out["data"][0]["id"], "a");
  auto req = server.Requests().at(0);
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.Header("Accept"), "application/json");
  EXPECT_EQ(req.Header("User-Agent"), "python-httpx/0.27.0");
  EXPECT_EQ(req.Header("X-Extra"), "1");
  EXPECT_EQ(req.HeaderCount("Content-Type"), 0u);

  Error err = GetJSON(Context::Background(), NewClient(), server.URL() + "/bad", {}, out);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Is(ErrorKind::InvalidInput));
  EXPECT_EQ(err.Message(), "answer is not JSON (HTTP 200, content type \"text/plain\")");
}

}  // namespace
}  // namespace zelvik::net
