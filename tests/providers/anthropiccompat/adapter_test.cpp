// The Anthropic-style adapter against a scripted loopback service: addresses, headers,
// message conversion, the event stream, the one retry, models and preflight.
#include "providers/anthropiccompat/adapter.h"

#include <gtest/gtest.h>

#include "net/status_error.h"
#include "contract/answer_limit.h"
#include "providers/anthropiccompat/convert.h"
#include "support/chunk_reader.h"
#include "support/loopback_server.h"

namespace zelvik::providers::anthropiccompat {
namespace {

using providers::testing::ReadAnswer;
using zelvik::testing::LoopbackServer;
using zelvik::testing::SSE;
using zelvik::testing::StreamPieces;

// Wraps the text in one content_block_delta event for block 0, carrying a text_delta and framed as
// SSE, so scripts can spell out streamed text in pieces.
std::string TextDelta(const std::string& text) {
  return SSE(json::Dump(
      Json{{"type", "content_block_delta"}, {"index", 0}, {"delta", Json{{"type", "text_delta"}, {"text", text}}}}));
}

// Only "Hel" and "lo" are real text deltas in this script. The ping, the non-JSON frame, the delta
// whose index is a string and the input_json_delta are mixed in, and the tests expect "Hello", so
// none of them may add text. The first frame also carries an explicit event line.
const std::vector<std::string> kHello = {
    "event: message_start\n" + SSE(R"({"type":"message_start","message":{"id":"m1","model":"claude"}})"),
    SSE(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"),
    TextDelta("Hel"),
    SSE(R"({"type":"ping"})"),
    SSE("not json at all"),
    SSE(R"({"type":"content_block_delta","index":"zero","delta":{"type":"text_delta","text":"IGNORED"}})"),
    SSE(R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{}"}})"),
    TextDelta("lo"),
    SSE(R"({"type":"content_block_stop","index":0})"),
    SSE(R"({"type":"message_stop"})"),
};

// The name "Proxy" appears in preflight messages. "sk-ant" is the key that header checks expect
// until SetKey replaces it.
std::shared_ptr<Adapter> MakeAdapter(const std::string& base, net::ExtraHeaders extra = {}) {
  return New(
      Config{.ID = "proxy", .Name = "Proxy", .BaseURL = base, .APIKey = "sk-ant", .ExtraHeaders = std::move(extra)});
}

// Stream is false here, yet the sent body below holds "stream":true, so the adapter streams
// whatever this flag says.
ChatRequest Ask(std::vector<ChatMessage> messages = {{.Role = "user", .Content = "hi"}}) {
  return ChatRequest{.Model = "claude-sonnet", .Messages = std::move(messages), .Stream = false};
}

// Each base address gets two leading spaces and one suffix: a trailing "/v1/", "/v1", nothing, a
// lone slash or spaces. All of them must reduce to the bare server URL, and a health check must
// still reach /v1/models, so "/v1" ends up in the path exactly once.
TEST(AnthropicAdapter, BaseAddressesWithOrWithoutV1ReachTheSamePaths) {
  for (const std::string suffix : {"/v1/", "/v1", "", "/", "  "}) {
    LoopbackServer server;
    server.Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"data":[]})", "application/json");
    });
    auto adapter = MakeAdapter("  " + server.URL() + suffix);
    EXPECT_EQ(adapter->BaseURL(), server.URL()) << suffix;
    // CheckHealth returns an Error that is falsy on success; an empty model list still counts as
    // healthy.
    EXPECT_FALSE(adapter->CheckHealth(Context::Background())) << suffix;
    EXPECT_EQ(server.Requests().at(0).path, "/v1/models");
  }
}

TEST(AnthropicAdapter, ConvertsMessagesAndSendsTheStreamRequest) {
  LoopbackServer server;
  server.Post("/v1/messages", [](const httplib::Request&, httplib::Response& res) { StreamPieces(res, kHello); });
  auto adapter = MakeAdapter(server.URL() + "/v1");
  // System texts are trimmed and joined with a blank line into the top-level system field, and
  // user text is trimmed. The assistant keeps its text but loses its tool call, and the tool
  // result becomes a user turn prefixed "Tool output:". The blank user turn and the unknown role
  // are left out of the body.
  ChatRequest request = Ask({
      {.Role = "system", .Content = " identity "},
      {.Role = "user", .Content = "  question  "},
      {.Role = "assistant", .Content = "calling", .ToolCalls = {{"t1", "now", "{}"}}},
      {.Role = "tool", .Content = "12:00", .ToolCallID = "t1"},
      {.Role = "user", .Content = "   "},
      {.Role = "narrator", .Content = "dropped"},
      {.Role = "system", .Content = "skills"},
  });
  // Tools are set, yet the expected body below has no tools field.
  request.Tools = {{.Name = "now", .Description = "time"}};
  // With untilClosed the reader waits for the receiver to close, so the closed check shows the
  // stream ends after the Done chunk.
  auto answer = ReadAnswer(adapter->Chat(Context::Background(), request).value(), /*untilClosed=*/true);
  EXPECT_EQ(answer.Text(), "Hello");
  ASSERT_TRUE(answer.Last()->Done);
  EXPECT_FALSE(answer.Err()) << answer.Err().Message();
  EXPECT_TRUE(answer.closed);

  auto sent = server.Requests().at(0);
  // No token limit was given in the request, and the body carries max_tokens 4096.
  EXPECT_EQ(sent.body, R"({"model":"claude-sonnet","system":"identity\n\nskills","messages":[)"
                       R"({"role":"user","content":"question"},{"role":"assistant","content":"calling"},)"
                       R"({"role":"user","content":"Tool output:\n12:00"}],"max_tokens":4096,"stream":true})");
  // The key travels in x-api-key, a fixed anthropic-version is sent, and Accept asks for an event
  // stream.
  EXPECT_EQ(sent.Header("x-api-key"), "sk-ant");
  EXPECT_EQ(sent.Header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(sent.Header("Accept"), "text/event-stream");
}

// Port 9 is not expected to answer, so this error must come before any network use. Once the
// system text and the empty user turn are removed, no user or assistant message is left.
TEST(AnthropicAdapter, OnlySystemTextFailsAtOnce) {
  auto adapter = MakeAdapter("http://127.0.0.1:9");
  auto result = adapter->Chat(Context::Background(), Ask({{.Role = "system", .Content = "x"}, {.Role = "user"}}));
  EXPECT_EQ(result.error().Message(), "anthropic chat requires at least one user/assistant message");
}

TEST(AnthropicAdapter, UserVersionHeaderWinsAndKeyIsTrimmed) {
  LoopbackServer server;
  server.Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data":[]})", "application/json");
  });
  // The extra headers may override anthropic-version. The key header, even written "X-Api-Key",
  // gives way to the adapter's own key.
  auto adapter = MakeAdapter(server.URL(), {{"anthropic-version", "2024-01-01"}, {"X-Api-Key", "old"}});
  // SetKey trims the spaces and the newline, and each header below must be sent exactly once.
  adapter->SetKey("  fresh-key \n");
  ASSERT_FALSE(adapter->CheckHealth(Context::Background()));
  auto sent = server.Requests().at(0);
  EXPECT_EQ(sent.Header("anthropic-version"), "2024-01-01");
  EXPECT_EQ(sent.HeaderCount("anthropic-version"), 1u);
  EXPECT_EQ(sent.Header("x-api-key"), "fresh-key");
  EXPECT_EQ(sent.HeaderCount("x-api-key"), 1u);
}

TEST(AnthropicAdapter, ErrorEventsEndTheAnswer) {
  // The message comes from error.message, with "anthropic stream error" when it is empty or
  // missing. Text streamed before the error stays, and the later "never" delta must not be read.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", "Overloaded"},
      {R"({"type":"error","error":{"type":"x","message":""}})", "anthropic stream error"},
      {R"({"type":"error"})", "anthropic stream error"},
  };
  for (const auto& [event, text] : cases) {
    LoopbackServer server;
    // The init-capture gives the handler its own copy of the binding's string.
    server.Post("/v1/messages", [event = event](const httplib::Request&, httplib::Response& res) {
      StreamPieces(res, {TextDelta("partial"), SSE(event), TextDelta("never")});
    });
    auto answer = ReadAnswer(MakeAdapter(server.URL())->Chat(Context::Background(), Ask()).value(), true);
    EXPECT_EQ(answer.Text(), "partial");
    EXPECT_EQ(answer.Err().Message(), text);
    EXPECT_TRUE(answer.Last()->Done);
  }
}

TEST(AnthropicAdapter, RetriesOnceAfterAGatewayFailureBeforeAnyText) {
  LoopbackServer server;
  std::atomic<int> calls{0};
  server.Post("/v1/messages", [&](const httplib::Request&, httplib::Response& res) {
    // Only the first call fails, with a bare 503. The adapter must wait and send the request
    // again, so the server sees two calls and the answer is the full "Hello".
    if (calls++ == 0) {
      res.status = 503;
      return;
    }
    StreamPieces(res, kHello);
  });
  auto start = Clock::now();
  auto answer = ReadAnswer(MakeAdapter(server.URL())->Chat(Context::Background(), Ask()).value(), true);
  EXPECT_EQ(answer.Text(), "Hello");
  EXPECT_FALSE(answer.Err()) << answer.Err().Message();
  EXPECT_EQ(calls.load(), 2);
  // At least 1150 ms elapsed shows the pause before the retry, which the cancel test below puts at
  // 1.2 s.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1150));
}

TEST(AnthropicAdapter, NoRetryAfterTextOrTwice) {
  // A gateway failure after text: the stream is an event stream of text, then the cut
  // is reported as it is, and no second request is made.
  LoopbackServer server;
  std::atomic<int> calls{0};
  server.Post("/v1/messages", [&](const httplib::Request&, httplib::Response& res) {
    ++calls;
    StreamPieces(res, {TextDelta("some"), SSE(R"({"type":"error","error":{"message":"503 upstream"}})")});
  });
  auto answer = ReadAnswer(MakeAdapter(server.URL())->Chat(Context::Background(), Ask()).value(), true);
  EXPECT_EQ(answer.Text(), "some");
  EXPECT_EQ(answer.Err().Message(), "503 upstream");
  EXPECT_EQ(calls.load(), 1);

  // Here every attempt fails. There must be exactly two tries, and the last 503 is reported as a
  // transient HTTP error with a readable message.
  LoopbackServer always503;
  std::atomic<int> attempts{0};
  always503.Post("/v1/messages", [&](const httplib::Request&, httplib::Response& res) {
    ++attempts;
    res.status = 503;
  });
  answer = ReadAnswer(MakeAdapter(always503.URL())->Chat(Context::Background(), Ask()).value(), true);
  EXPECT_EQ(answer.Err().Message(), "503 Service Unavailable: provider is temporarily down, retry in a moment");
  EXPECT_TRUE(net::IsTransientHTTP(answer.Err()));
  EXPECT_EQ(attempts.load(), 2);
}

TEST(AnthropicAdapter, CancelDuringTheRetryWaitEndsWithTheContextError) {
  LoopbackServer server;
  server.Post("/v1/messages", [](const httplib::Request&, httplib::Response& res) { res.status = 502; });
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  auto receiver = MakeAdapter(server.URL())->Chat(ctx, Ask()).value();
  // Wait for the first attempt, then cancel inside the 1.2 s pause.
  for (int i = 0; i < 2000 && server.Requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(server.Requests().size(), 1u);
  auto cancelledAt = Clock::now();
  cancel();
  auto answer = ReadAnswer(receiver, true);
  // After the cancel the reader must finish well before the pause runs out, and no second request
  // may reach the server.
  EXPECT_LT(Clock::now() - cancelledAt, std::chrono::milliseconds(1000));
  EXPECT_TRUE(answer.closed);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(AnthropicModels, ListsModelsByTypeWithDisplayNames) {
  LoopbackServer server;
  server.Get("/v1/models", [](const httplib::Request& req, httplib::Response& res) {
    // Only the key "good" is accepted. Any other key gets an Anthropic-style 401 whose
    // error.message ends up in the error text.
    if (req.get_header_value("x-api-key") != "good") {
      res.status = 401;
      res.set_content(R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})",
                      "application/json");
      return;
    }
    res.set_content(R"({"data":[{"id":"claude-a","display_name":"Claude A","type":"model"},)"
                    R"({"id":"claude-b","type":"model"},{"id":"embed","type":"embedding"},)"
                    R"({"id":"plain"},{"id":"chatty","type":"chat"}]})",
                    "application/json");
  });
  auto adapter = MakeAdapter(server.URL());
  EXPECT_EQ(adapter->CheckHealth(Context::Background()).Message(), "401 Unauthorized: invalid x-api-key");
  // " good " passes once trimmed. The check after it shows ValidateKey leaves the stored key at
  // "sk-ant".
  EXPECT_FALSE(adapter->ValidateKey(Context::Background(), " good "));
  EXPECT_EQ(adapter->headers().at("x-api-key"), "sk-ant");

  adapter->SetKey("good");
  // Entries whose type is "model", missing or "chat" are kept, and only the "embedding" entry is
  // dropped. A missing display_name falls back to the ID.
  auto models = adapter->ListModels(Context::Background());
  ASSERT_TRUE(models.ok()) << models.error().Message();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& m : models.value()) got.emplace_back(m.ID, m.Name);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"claude-a", "Claude A"}, {"claude-b", "claude-b"}, {"plain", "plain"}, {"chatty", "chatty"}}));
}

// Preflight sends a one-token message and compares the model that was served. A dated name of the
// same model passes, and so does an empty one. A differently spelled model (dots against dashes)
// is reported as rerouted, quoting the trimmed served name. An HTTP failure becomes an
// HTTPStatusError naming the model, the provider and the service's message.
TEST(AnthropicPreflight, ChecksTheServedModel) {
  struct Case {
    int status;
    std::string body;
    std::string want;
  };
  const std::vector<Case> cases = {
      {200, R"({"model":"claude-3-5-sonnet-20241022","content":[]})", ""},
      {200, R"({"model":""})", ""},
      {200, R"({"model":" claude-3-5 "})",
       R"(provider Proxy routed model "claude-3.5" to "claude-3-5" during preflight)"},
      {404, R"({"error":{"message":"no such model"}})",
       "model claude-3.5 unavailable via Proxy: HTTP 404: no such model"},
  };
  for (const auto& c : cases) {
    LoopbackServer server;
    server.Post("/v1/messages", [c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    // Cases with no expected error ask for "claude-3-5-sonnet"; the others ask for "claude-3.5".
    std::string model = c.want.empty() ? "claude-3-5-sonnet" : "claude-3.5";
    Error err = MakeAdapter(server.URL())->PreflightModel(Context::Background(), model);
    EXPECT_EQ(err.Message(), c.want) << c.body;
    if (c.status == 404) {
      ASSERT_NE(err.As<net::HTTPStatusError>(), nullptr);
      EXPECT_EQ(err.As<net::HTTPStatusError>()->Status, 404);
    }
    // The preflight body is minimal: one "hi" turn, max_tokens 1 and no stream field.
    EXPECT_EQ(server.Requests().at(0).body,
              R"({"model":")" + model + R"(","messages":[{"role":"user","content":"hi"}],"max_tokens":1})");
  }
}

TEST(AnthropicModelID, DotsAndUnderscoresStayDistinct) {
  // Case is ignored, and a served name that extends the requested one ("Claude-3-5" against
  // "claude-3-5-20241022") matches. An empty served name also matches. "." is not treated as "-",
  // and different families stay apart.
  EXPECT_FALSE(isModelEquivalent("claude-3.5", "claude-3-5"));
  EXPECT_TRUE(isModelEquivalent("Claude-3-5", "claude-3-5-20241022"));
  EXPECT_TRUE(isModelEquivalent("claude", ""));
  EXPECT_FALSE(isModelEquivalent("claude-opus", "claude-sonnet"));
}

// A service that never stops writing: the answer ends with a clear error at the limit
// instead of growing memory (and the session file) without end.
TEST(AnthropicAdapter, AnEndlessAnswerStopsAtTheLimit) {
  LoopbackServer server;
  server.Post("/v1/messages", [&server](const httplib::Request&, httplib::Response& res) {
    // Each call writes one 60000-byte text event until the server stops, so the stream never ends
    // by itself.
    res.set_chunked_content_provider("text/event-stream", [&server](size_t, httplib::DataSink& sink) {
      const std::string event = TextDelta(std::string(60000, 'x'));
      return !server.Stopping() && sink.write(event.data(), event.size());
    });
  });
  auto answer = ReadAnswer(MakeAdapter(server.URL())->Chat(Context::Background(), Ask()).value());
  // Without untilClosed the reader can time out. timedOut being false shows the adapter itself
  // ended the answer.
  ASSERT_FALSE(answer.timedOut);
  EXPECT_EQ(answer.Err().Message(), "answer longer than 16 MiB: stopped reading");
  EXPECT_TRUE(answer.Err().Is(ErrorKind::InvalidInput));
  // The kept text is at most the limit and within one event of it, so the event that would cross
  // the limit is not appended. If the limit is the 16 MiB (16,777,216 bytes) the message names,
  // 279 events (16,740,000 bytes) fit and the 280th is refused.
  EXPECT_LE(answer.Text().size(), kMaxAnswerBytes);
  EXPECT_GT(answer.Text().size(), kMaxAnswerBytes - 60000);
}

// "stream": true ignored: the whole message is shown; an HTML page is an error that
// names the status and content type.
TEST(AnthropicAdapter, AnswersThatIgnoreTheStreamRequest) {
  struct Case {
    std::string body;
    std::string contentType;
    std::string text;
    std::string error;
  };
  // A whole JSON message yields its text blocks joined, with the tool_use block skipped. A JSON
  // error body yields its message. An HTML page sent as HTML is rejected, naming the status and
  // content type. A body labelled JSON that does not parse is rejected as not JSON.
  const Case cases[] = {
      {R"({"type":"message","model":"claude-sonnet","content":[{"type":"text","text":"Hel"},)"
       R"({"type":"tool_use","id":"t"},{"type":"text","text":"lo"}]})",
       "application/json", "Hello", ""},
      {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", "application/json", "",
       "Overloaded"},
      {"<!doctype html><title>Log in</title>\n<p>Portal</p>", "text/html; charset=utf-8", "",
       "answer is not an event stream (HTTP 200, content type \"text/html; charset=utf-8\")"},
      {"<!doctype html>", "application/json", "", "answer is not JSON (HTTP 200, content type \"application/json\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    LoopbackServer server;
    server.Post("/v1/messages",
                [&c](const httplib::Request&, httplib::Response& res) { res.set_content(c.body, c.contentType); });
    auto answer = ReadAnswer(MakeAdapter(server.URL())->Chat(Context::Background(), Ask()).value());
    EXPECT_EQ(answer.Text(), c.text);
    EXPECT_EQ(answer.Err().Message(), c.error);
    // Every case, text or error, must still end with a Done chunk.
    ASSERT_NE(answer.Last(), nullptr);
    EXPECT_TRUE(answer.Last()->Done);
  }
}

}  // namespace
}  // namespace zelvik::providers::anthropiccompat
