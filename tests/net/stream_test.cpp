// The event-stream reader against real loopback streams: payload rules, early end, cut
// connections, huge lines, error answers, and cancellation while the server stalls.
#include <gtest/gtest.h>

#include <atomic>

#include "net/json_http.h"
#include "net/status_error.h"
#include "support/loopback_server.h"

namespace zelvik::net {
namespace {

using zelvik::testing::LoopbackServer;
using zelvik::testing::SSE;
using zelvik::testing::StreamPieces;
using zelvik::testing::StreamThenStall;

struct Collected {
  std::vector<std::string> payloads;
  Error err;
};

Collected ReadStream(const Context& ctx, const std::string& url, const ExtraHeaders& headers = {}) {
  Collected out;
  out.err = StreamChatRequest(ctx, url, headers, Json{{"stream", true}}, [&](std::string_view payload) {
    out.payloads.emplace_back(payload);
    return Error();
  });
  return out;
}

TEST(StreamChatRequest, HandsOnEachDataLineAndIgnoresTheRest) {
  LoopbackServer server;
  server.Post("/s", [](const httplib::Request&, httplib::Response& res) {
    StreamPieces(res,
                 {": comment\n", "event: delta\nid: 7\n", "data:{\"a\":1}\r\n\r\n", "data:\n\n", "data:   \n",
                  "data: {\"b\"", ":2}\n", "data: one\ndata: two\n\n", "datax: nope\n", " data: nope\n", "data: last"});
  });
  auto got = ReadStream(Context::Background(), server.URL() + "/s", {{"cache-control", "max-age=0"}});
  ASSERT_FALSE(got.err) << got.err.Message();
  EXPECT_EQ(got.payloads, (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}", "one", "two", "last"}));

  auto req = server.Requests().at(0);
  EXPECT_EQ(req.Header("Content-Type"), "application/json");
  EXPECT_EQ(req.Header("Accept"), "text/event-stream");
  EXPECT_EQ(req.Header("Cache-Control"), "max-age=0");
  EXPECT_EQ(req.HeaderCount("Cache-Control"), 1u);
  EXPECT_EQ(req.Header("User-Agent"), "python-httpx/0.27.0");
  EXPECT_EQ(req.body, R"({"stream":true})");
}

TEST(StreamChatRequest, DoneEndsTheStreamAtOnceEvenWhenTheServerKeepsItOpen) {
  LoopbackServer server;
  server.Post("/s", [&server](const httplib::Request&, httplib::Response& res) {
    StreamThenStall(server, res, {SSE("x"), SSE("[DONE]"), SSE("after")});
  });
  auto start = Clock::now();
  auto got = ReadStream(Context::Background(), server.URL() + "/s");
  EXPECT_FALSE(got.err) << got.err.Message();
  EXPECT_EQ(got.payloads, (std::vector<std::string>{"x"}));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(StreamChatRequest, CutConnectionReportsTheReadErrorAfterEarlierPayloads) {
  LoopbackServer server;
  server.Post("/s", [](const httplib::Request&, httplib::Response& res) {
    StreamPieces(res, {SSE("first"), "data: {\"trunc"}, /*cut=*/true);
  });
  auto got = ReadStream(Context::Background(), server.URL() + "/s");
  EXPECT_EQ(got.payloads, (std::vector<std::string>{"first"}));
  ASSERT_TRUE(got.err);
  EXPECT_TRUE(got.err.Is(ErrorKind::UnexpectedEOF)) << got.err.Message();
}

TEST(StreamChatRequest, LineOverSixtyFourKiBEndsWithTokenTooLong) {
  LoopbackServer server;
  server.Post("/s", [](const httplib::Request&, httplib::Response& res) {
    StreamPieces(res, {SSE("small"), "data: " + std::string(70 * 1024, 'z') + "\n\n", SSE("never")});
  });
  auto got = ReadStream(Context::Background(), server.URL() + "/s");
  EXPECT_EQ(got.payloads, (std::vector<std::string>{"small"}));
  EXPECT_EQ(got.err.Message(), "token too long");
}

TEST(StreamChatRequest, HandlerErrorStopsTheStream) {
  LoopbackServer server;
  server.Post("/s", [](const httplib::Request&, httplib::Response& res) {
    StreamPieces(res, {SSE("1"), SSE("2"), SSE("3")});
  });
  int calls = 0;
  Error err = StreamChatRequest(Context::Background(), server.URL() + "/s", {}, Json::object(),
                                [&](std::string_view) { return ++calls == 2 ? Error::New("stop here") : Error(); });
  EXPECT_EQ(err.Message(), "stop here");
  EXPECT_EQ(calls, 2);
}

TEST(StreamChatRequest, ErrorStatusReadsTheBodyIntoAFriendlyError) {
  LoopbackServer server;
  server.Post("/s", [](const httplib::Request&, httplib::Response& res) {
    res.status = 422;
    res.set_content(R"({"detail":"bad model"})", "application/json");
  });
  auto got = ReadStream(Context::Background(), server.URL() + "/s");
  EXPECT_EQ(got.err.Message(), "HTTP 422: bad model");
  EXPECT_TRUE(got.payloads.empty());
}

TEST(StreamChatRequest, CancellingWhileTheServerStallsReturnsPromptly) {
  LoopbackServer server;
  std::atomic<bool> started{false};
  server.Post("/s", [&](const httplib::Request&, httplib::Response& res) {
    started = true;
    StreamThenStall(server, res, {SSE("hello")});
  });
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::atomic<bool> gotFirst{false};
  Clock::time_point cancelledAt;
  std::thread canceller([&, cancel = cancel] {
    while (!gotFirst) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancelledAt = Clock::now();
    cancel();
  });
  Error err = StreamChatRequest(ctx, server.URL() + "/s", {}, Json::object(), [&](std::string_view) {
    gotFirst = true;
    return Error();
  });
  auto returnedAt = Clock::now();
  canceller.join();
  EXPECT_TRUE(err.Is(ErrorKind::Cancelled)) << err.Message();
  // Generous for a loaded machine; the wake-up itself is immediate.
  EXPECT_LT(returnedAt - cancelledAt, std::chrono::milliseconds(500));
}

TEST(StreamChatRequest, ContextDeadlineBoundsAStreamThatNeverAnswers) {
  LoopbackServer server;
  server.Post("/s", [&server](const httplib::Request&, httplib::Response&) {
    server.WaitForStop(std::chrono::seconds(30));  // no head at all
  });
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), std::chrono::milliseconds(300));
  auto start = Clock::now();
  auto got = ReadStream(ctx, server.URL() + "/s");
  EXPECT_TRUE(got.err.Is(ErrorKind::DeadlineExceeded)) << got.err.Message();
  EXPECT_TRUE(got.err.Message().starts_with("http do: ")) << got.err.Message();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  cancel();
}

TEST(StreamChatRequest, InvalidUTF8PayloadIsStillHandedOn) {
  LoopbackServer server;
  server.Post("/s", [](const httplib::Request&, httplib::Response& res) {
    StreamPieces(res, {"data: caf\xC3\n\n", SSE("next")});
  });
  auto got = ReadStream(Context::Background(), server.URL() + "/s");
  ASSERT_FALSE(got.err) << got.err.Message();
  EXPECT_EQ(got.payloads, (std::vector<std::string>{"caf\xC3", "next"}));
}

}  // namespace
}  // namespace zelvik::net
