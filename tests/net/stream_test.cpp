// The event-stream reader against real loopback streams: payload rules, early end, cut
// connections, huge lines, error answers, and cancellation while the server stalls.
#include <gtest/gtest.h>

#include <atomic>

#include "net/json_http.h"
#include "net/status_error.h"
#include "net/stream_answer.h"
#include "support/loopback_server.h"

namespace zelvik::net {
namespace {

using zelvik::testing::LoopbackServer;
using zelvik::testing::SSE;
using zelvik::testing::StreamPieces;
using zelvik::testing::StreamThenStall;

// Every payload the handler received, in arrival order, plus the error StreamChatRequest returned.
struct Collected {
  std::vector<std::string> payloads;
  Error err;
};

// Posts {"stream":true} and records each payload. The handler never fails, so any error comes from
// the request or the reading.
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
    // The pieces cover the line rules. Comment, event and id lines are skipped, and a CRLF ending
    // is stripped. Empty or blank data lines are dropped. A line split across two writes is
    // joined, and each data line gives its own payload. "datax:" and a line starting with a space
    // are not data, and a last line with no newline still counts.
    StreamPieces(res,
                 {": comment\n", "event: delta\nid: 7\n", "data:{\"a\":1}\r\n\r\n", "data:\n\n", "data:   \n",
                  "data: {\"b\"", ":2}\n", "data: one\ndata: two\n\n", "datax: nope\n", " data: nope\n", "data: last"});
  });
  // The caller's extra header is passed in lower case; HTTP header names are case-insensitive.
  auto got = ReadStream(Context::Background(), server.URL() + "/s", {{"cache-control", "max-age=0"}});
  ASSERT_FALSE(got.err) << got.err.Message();
  EXPECT_EQ(got.payloads, (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}", "one", "two", "last"}));

  auto req = server.Requests().at(0);
  EXPECT_EQ(req.Header("Content-Type"), "application/json");
  EXPECT_EQ(req.Header("Accept"), "text/event-stream");
  EXPECT_EQ(req.Header("Cache-Control"), "max-age=0");
  // HeaderCount shows that the caller's Cache-Control is sent exactly once.
  EXPECT_EQ(req.HeaderCount("Cache-Control"), 1u);
  // The User-Agent sent is a fixed string.
  EXPECT_EQ(req.Header("User-Agent"), "python-httpx/0.27.0");
  // The body is the compact JSON form of the request object.
  EXPECT_EQ(req.body, R"({"stream":true})");
}

TEST(StreamChatRequest, DoneEndsTheStreamAtOnceEvenWhenTheServerKeepsItOpen) {
  LoopbackServer server;
  server.Post("/s", [&server](const httplib::Request&, httplib::Response& res) {
    // StreamThenStall keeps the connection open after the last piece, so only the [DONE] payload
    // can end the read quickly.
    StreamThenStall(server, res, {SSE("x"), SSE("[DONE]"), SSE("after")});
  });
  auto start = Clock::now();
  auto got = ReadStream(Context::Background(), server.URL() + "/s");
  EXPECT_FALSE(got.err) << got.err.Message();
  // [DONE] is not handed on itself, and nothing after it reaches the handler.
  EXPECT_EQ(got.payloads, (std::vector<std::string>{"x"}));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(StreamChatRequest, CutConnectionReportsTheReadErrorAfterEarlierPayloads) {
  LoopbackServer server;
  server.Post("/s", [](const httplib::Request&, httplib::Response& res) {
    // With cut=true the connection drops in the middle of a data line, so the truncated line is
    // never delivered.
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
    // A 70 KiB line is over the 64 KiB line limit: reading stops there, and "never" is not
    // delivered.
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
    // For a non-2xx status the body is read and turned into a FriendlyHTTPError message, matching
    // the 422 row of the status tests.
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
  // The canceller waits for the first payload, so the cancel arrives while the server is stalled
  // after "hello", not before the request is made.
  std::thread canceller([&, cancel = cancel] {
    while (!gotFirst) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Taken just before cancel(), so the measured gap covers only the wake-up of the blocked read.
    cancelledAt = Clock::now();
    cancel();
  });
  Error err = StreamChatRequest(ctx, server.URL() + "/s", {}, Json::object(), [&](std::string_view) {
    gotFirst = true;
    return Error();
  });
  auto returnedAt = Clock::now();
  // Joining first makes the canceller's write to cancelledAt visible here.
  canceller.join();
  EXPECT_TRUE(err.Is(ErrorKind::Cancelled)) << err.Message();
  // Generous for a loaded machine; the wake-up itself is immediate.
  EXPECT_LT(returnedAt - cancelledAt, std::chrono::milliseconds(500));
}

TEST(StreamChatRequest, ContextDeadlineBoundsAStreamThatNeverAnswers) {
  LoopbackServer server;
  server.Post("/s", [&server](const httplib::Request&, httplib::Response&) {
    // No response head is ever written, so only the context deadline can end the wait.
    server.WaitForStop(std::chrono::seconds(30));  // no head at all
  });
  // A 300 ms deadline; the 3-second bound below leaves room for a slow machine.
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), std::chrono::milliseconds(300));
  auto start = Clock::now();
  auto got = ReadStream(ctx, server.URL() + "/s");
  EXPECT_TRUE(got.err.Is(ErrorKind::DeadlineExceeded)) << got.err.Message();
  // The error carries the "http do: " prefix and still keeps its DeadlineExceeded kind.
  EXPECT_TRUE(got.err.Message().starts_with("http do: ")) << got.err.Message();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  cancel();
}

TEST(StreamChatRequest, InvalidUTF8PayloadIsStillHandedOn) {
  LoopbackServer server;
  server.Post("/s", [](const httplib::Request&, httplib::Response& res) {
    // "\xC3" is a lone UTF-8 lead byte. The payload is passed on byte for byte and is not
    // rejected.
    StreamPieces(res, {"data: caf\xC3\n\n", SSE("next")});
  });
  auto got = ReadStream(Context::Background(), server.URL() + "/s");
  ASSERT_FALSE(got.err) << got.err.Message();
  EXPECT_EQ(got.payloads, (std::vector<std::string>{"caf\xC3", "next"}));
}

// A service that ignores "stream": true answers with one JSON document; that document
// reaches the whole-answer handler. Text that is neither JSON nor an event stream is an
// error naming what answered, never the JSON reader's words or an empty success.
TEST(StreamChatRequest, AnswersThatAreNotEventStreams) {
  LoopbackServer server;
  server.Post("/json", [](const httplib::Request&, httplib::Response& res) {
    // The whole-answer handler gets the parsed document. The content type may carry parameters
    // such as charset.
    res.set_content(R"({"choices":[{"message":{"content":"whole"}}]})", "application/json; charset=utf-8");
  });
  server.Post("/html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body>Sign in to the portal</body></html>\n", "text/html");
  });
  server.Post("/badjson", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html>{oops", "application/json");
  });
  server.Post("/pings", [](const httplib::Request&, httplib::Response& res) {
    // false means no cut. The text/plain stream holds only a ping event and a keep-alive comment.
    StreamPieces(res, {"event: ping\n\n", ": keep-alive\n\n"}, false, "text/plain");
  });

  Json whole;
  auto onWhole = [&](const Json& answer) {
    whole = answer;
    return Error();
  };
  // Posts to path, with or without the whole-answer handler. An empty WholeAnswerHandler means
  // there is none.
  auto read = [&](const std::string& path, bool withHandler) {
    Collected out;
    out.err = StreamChatRequest(
        Context::Background(), server.URL() + path, {}, Json::object(),
        [&](std::string_view payload) {
          out.payloads.emplace_back(payload);
          return Error();
        },
        withHandler ? WholeAnswerHandler(onWhole) : WholeAnswerHandler());
    return out;
  };

  auto json = read("/json", true);
  ASSERT_FALSE(json.err) << json.err.Message();
  EXPECT_EQ(whole["choices"][0]["message"]["content"], "whole");
  EXPECT_TRUE(json.payloads.empty());

  struct Case {
    const char* path;
    bool withHandler;
    const char* message;
  };
  // JSON with no whole-answer handler, and HTML in any case, are "not an event stream". A JSON
  // content type with a broken body is "not JSON". Each error is InvalidInput and quotes the
  // status and the content type.
  for (const Case& c : {
           Case{"/json", false,
                "answer is not an event stream (HTTP 200, content type \"application/json; charset=utf-8\")"},
           Case{"/html", true, "answer is not an event stream (HTTP 200, content type \"text/html\")"},
           Case{"/badjson", true, "answer is not JSON (HTTP 200, content type \"application/json\")"},
       }) {
    SCOPED_TRACE(c.path);
    auto got = read(c.path, c.withHandler);
    EXPECT_TRUE(got.err.Is(ErrorKind::InvalidInput));
    EXPECT_EQ(got.err.Message(), c.message);
  }

  // An event stream with nothing to say, whatever its content type, is still a stream.
  auto pings = read("/pings", true);
  EXPECT_FALSE(pings.err) << pings.err.Message();
  // Nothing to hand on, and it still ends with no error.
  EXPECT_TRUE(pings.payloads.empty());
}

}  // namespace
}  // namespace zelvik::net
