// The OpenAI-style adapter's answers against a scripted loopback service: text, tool
// calls assembled by index, substituted models, broken streams and cancellation.
#include <gtest/gtest.h>

#include <atomic>

#include "fake_service.h"
#include "net/status_error.h"
#include "contract/answer_limit.h"
#include "providers/openaicompat/adapter.h"
#include "support/chunk_reader.h"
#include "support/loopback_server.h"

namespace zelvik::providers::openaicompat {
namespace {

using providers::testing::ReadAnswer;
using testing::Event;
using testing::Fragment;
using zelvik::testing::LoopbackServer;
using zelvik::testing::SSE;
using zelvik::testing::StreamPieces;
using zelvik::testing::StreamThenStall;

// RequiresKey is set and the default key is sk-test, which the Authorization checks below expect.
std::shared_ptr<Adapter> MakeAdapter(const LoopbackServer& server, const std::string& key = "sk-test") {
  return New(Config{.ID = "svc", .Name = "Svc", .BaseURL = server.URL() + "/v1", .APIKey = key, .RequiresKey = true});
}

// Defaults to one user message "hi" sent to gpt-4o with streaming on.
ChatRequest Ask(const std::string& model = "gpt-4o", bool stream = true) {
  return ChatRequest{.Model = model, .Messages = {{.Role = "user", .Content = "hi"}}, .Stream = stream};
}

// Serves `pieces` as the event stream of every chat request.
void ServeStream(LoopbackServer& server, std::vector<std::string> pieces, bool cut = false) {
  // pieces is moved into the handler, so every request replays the same list. cut is passed on to
  // StreamPieces; the connection-cut case uses it to break the body mid-event.
  server.Post("/v1/chat/completions",
              [pieces = std::move(pieces), cut](const httplib::Request&, httplib::Response& res) {
                StreamPieces(res, pieces, cut);
              });
}

TEST(OpenAIChat, SendsTheConvertedConversationAndTools) {
  LoopbackServer server;
  ServeStream(server, {Event("gpt-4o", "", "stop"), "data: [DONE]\n\n"});
  ChatRequest request = Ask();
  request.Messages = {
      {.Role = "system", .Content = "be brief"},
      {.Role = "assistant", .Content = "", .ToolCalls = {{"call_1", "read_file", R"({"path":"a"})"}}},
      {.Role = "tool", .Content = "data", .ToolCallID = "call_1"},
  };
  request.Tools = {{.Name = "read_file",
                    .Description = "Read a file",
                    .Required = {"path"},
                    .Params = {{"path", {"string", "File path"}}, {"limit", {"integer", "Max lines"}}}},
                   {.Name = "now", .Description = "Time"}};
  // The stream only needs to end cleanly. The assertions below are about the request the adapter
  // built.
  auto answer = ReadAnswer(MakeAdapter(server)->Chat(Context::Background(), request).value());
  ASSERT_TRUE(answer.Last() && answer.Last()->Done);

  auto sent = server.Requests().at(0);
  EXPECT_EQ(sent.path, "/v1/chat/completions");
  EXPECT_EQ(sent.Header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(sent.Header("Accept"), "text/event-stream");
  // In the encoded body, each tool call gains an index and type "function", and the assistant's
  // empty content is kept. Tool properties are ordered by name (limit before path) while required
  // keeps its given order. A tool with no Params still gets an empty object schema and no required
  // list.
  EXPECT_EQ(sent.body, R"({"model":"gpt-4o","messages":[)"
                       R"({"role":"system","content":"be brief"},)"
                       R"({"role":"assistant","content":"","tool_calls":[{"index":0,"id":"call_1","type":"function",)"
                       R"("function":{"name":"read_file","arguments":"{\"path\":\"a\"}"}}]},)"
                       R"({"role":"tool","content":"data","tool_call_id":"call_1"}],"stream":true,"tools":[)"
                       R"({"type":"function","function":{"name":"read_file","description":"Read a file","parameters":)"
                       R"({"type":"object","properties":{"limit":{"type":"integer","description":"Max lines"},)"
                       R"("path":{"type":"string","description":"File path"}},"required":["path"]}}},)"
                       R"({"type":"function","function":{"name":"now","description":"Time","parameters":)"
                       R"({"type":"object","properties":{}}}}]})");
}

TEST(OpenAIChat, StreamsTextThenAFinalChunk) {
  LoopbackServer server;
  // The event with empty choices yields no chunk, and [DONE] adds none either. The dated model
  // name is accepted as gpt-4o.
  ServeStream(server, {Event("gpt-4o-2024-08-06", "Hel"), Event("gpt-4o-2024-08-06", "lo"),
                       "data: {\"choices\":[]}\n\n", Event("gpt-4o-2024-08-06", "!", "stop"), "data: [DONE]\n\n"});
  auto answer = ReadAnswer(MakeAdapter(server)->Chat(Context::Background(), Ask()).value(), /*untilClosed=*/true);
  // Four chunks: Hel, lo, then "!" as an ordinary chunk, then an empty Done chunk for the stop.
  // The finish arrives separately from the last text.
  ASSERT_EQ(answer.chunks.size(), 4u);
  EXPECT_EQ(answer.Text(), "Hello!");
  EXPECT_FALSE(answer.chunks[2].Done);
  EXPECT_TRUE(answer.chunks[3].Done);
  EXPECT_TRUE(answer.chunks[3].Delta.empty());
  EXPECT_TRUE(answer.chunks[3].ToolCalls.empty());
  EXPECT_FALSE(answer.Err());
  EXPECT_TRUE(answer.closed);
}

TEST(OpenAIChat, AssemblesToolCallsByIndex) {
  struct Case {
    const char* name;
    std::vector<std::string> stream;
    std::vector<ToolCall> want;
  };
  // Argument fragments with the same index are concatenated. Calls come out sorted by index, not
  // arrival order. A later non-empty id or name replaces the earlier one, while empty ones do not.
  // A stop finish or a missing [DONE] still yields the assembled calls.
  const std::vector<Case> cases = {
      {"one call in two halves",
       {Event("gpt-4o", "", "", {{0, "call_a", "read_file", R"({"pa)"}}),
        Event("gpt-4o", "", "", {{0, "", "", R"(th":"x"})"}}), Event("gpt-4o", "", "tool_calls"), "data: [DONE]\n\n"},
       {{"call_a", "read_file", R"({"path":"x"})"}}},
      {"indexes 0 and 1 in order",
       {Event("gpt-4o", "", "", {{0, "c0", "a", "{}"}}), Event("gpt-4o", "", "", {{1, "c1", "b", "{}"}}),
        Event("gpt-4o", "", "tool_calls")},
       {{"c0", "a", "{}"}, {"c1", "b", "{}"}}},
      {"indexes 2 then 1 come out as 1, 2",
       {Event("gpt-4o", "", "", {{2, "c2", "two", "[2]"}}), Event("gpt-4o", "", "", {{1, "c1", "one", "[1]"}}),
        Event("gpt-4o", "", "tool_calls")},
       {{"c1", "one", "[1]"}, {"c2", "two", "[2]"}}},
      {"a later id or name replaces the first",
       {Event("gpt-4o", "", "", {{0, "tmp", "", "{"}}), Event("gpt-4o", "", "", {{0, "final", "tool", "}"}}),
        Event("gpt-4o", "", "stop")},
       {{"final", "tool", "{}"}}},
  };
  for (const auto& c : cases) {
    LoopbackServer server;
    ServeStream(server, c.stream);
    auto answer = ReadAnswer(MakeAdapter(server)->Chat(Context::Background(), Ask()).value());
    ASSERT_NE(answer.Last(), nullptr) << c.name;
    EXPECT_TRUE(answer.Last()->Done) << c.name;
    EXPECT_FALSE(answer.Err()) << c.name << ": " << answer.Err().Message();
    EXPECT_EQ(answer.Last()->ToolCalls, c.want) << c.name;
  }
}

TEST(OpenAIChat, StreamFailuresEndTheAnswerWithAReadableErrorAfterEarlierText) {
  struct Case {
    const char* name;
    std::vector<std::string> stream;
    bool cut;
    std::string errorStart;
  };
  // Each case first delivers "Hi", so these checks show that an error ends the answer without
  // dropping text already sent. The huge case sends a single 80 KiB line.
  const std::vector<Case> cases = {
      {"substituted model",
       {Event("gpt-4o", "Hi"), Event("llama-3.1-8b", " there")},
       false,
       R"(provider Svc routed model "gpt-4o" to "llama-3.1-8b")"},
      {"malformed payload", {Event("gpt-4o", "Hi"), "data: {\"choices\": [\n\n"}, false, "unmarshal chunk: "},
      {"wrongly typed payload",
       {Event("gpt-4o", "Hi"), "data: {\"choices\":[{\"delta\":{\"content\":5}}]}\n\n"},
       false,
       "unmarshal chunk: "},
      {"connection cut", {Event("gpt-4o", "Hi"), "data: {\"cho"}, true, "unexpected EOF"},
      {"huge line", {Event("gpt-4o", "Hi"), "data: " + std::string(80 * 1024, 'x') + "\n\n"}, false, "token too long"},
  };
  for (const auto& c : cases) {
    LoopbackServer server;
    ServeStream(server, c.stream, c.cut);
    auto answer = ReadAnswer(MakeAdapter(server)->Chat(Context::Background(), Ask()).value(), true);
    EXPECT_EQ(answer.Text(), "Hi") << c.name;
    ASSERT_TRUE(answer.Err()) << c.name;
    // The error rides on the final chunk, which is marked Done, and the channel then closes.
    EXPECT_TRUE(answer.Last()->Done) << c.name;
    EXPECT_TRUE(answer.Err().Message().starts_with(c.errorStart)) << c.name << ": " << answer.Err().Message();
    EXPECT_TRUE(answer.closed) << c.name;
  }
}

TEST(OpenAIChat, InvalidUTF8InTextArrivesAsReplacementCharacters) {
  LoopbackServer server;
  // The first event's content ends in a lone 0xC3 lead byte. It arrives as U+FFFD (EF BF BD) and
  // no error is raised.
  ServeStream(server, {"data: {\"model\":\"gpt-4o\",\"choices\":[{\"delta\":{\"content\":\"caf\xC3\"}}]}\n\n",
                       Event("gpt-4o", "!", "stop")});
  auto answer = ReadAnswer(MakeAdapter(server)->Chat(Context::Background(), Ask()).value());
  EXPECT_FALSE(answer.Err()) << answer.Err().Message();
  EXPECT_EQ(answer.Text(), "caf\xEF\xBF\xBD!");
}

// A length finish sends no Done chunk: the reader sees the text and then the close, so the last
// chunk is the text chunk.
TEST(OpenAIChat, LengthFinishEndsByClosingTheChannel) {
  LoopbackServer server;
  ServeStream(server, {Event("gpt-4o", "cut sh"), Event("gpt-4o", "", "length"), "data: [DONE]\n\n"});
  auto answer = ReadAnswer(MakeAdapter(server)->Chat(Context::Background(), Ask()).value(), true);
  EXPECT_EQ(answer.Text(), "cut sh");
  EXPECT_TRUE(answer.closed);
  EXPECT_FALSE(answer.Last()->Done);
}

// An error status before any stream yields a single Done chunk. It carries an HTTPStatusError with
// a readable message for 429.
TEST(OpenAIChat, ErrorStatusBecomesTheFinalChunk) {
  LoopbackServer server;
  server.Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
    res.status = 429;
    res.set_content(R"({"error":{"message":"quota"}})", "application/json");
  });
  auto answer = ReadAnswer(MakeAdapter(server)->Chat(Context::Background(), Ask()).value(), true);
  ASSERT_EQ(answer.chunks.size(), 1u);
  EXPECT_TRUE(answer.chunks[0].Done);
  EXPECT_EQ(answer.Err().Message(), "429 Rate Limited: too many requests, wait and try again");
  ASSERT_NE(answer.Err().As<net::HTTPStatusError>(), nullptr);
  EXPECT_TRUE(answer.closed);
}

TEST(OpenAIChat, CancellingEndsTheWorkerQuietlyAndPromptly) {
  LoopbackServer server;
  server.Post("/v1/chat/completions", [&server](const httplib::Request&, httplib::Response& res) {
    StreamThenStall(server, res, {Event("gpt-4o", "partial")});
  });
  // ctx is cancelled after the first chunk. The 20 s bound turns a worker that ignores
  // cancellation into a failure.
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  auto receiver = MakeAdapter(server)->Chat(ctx, Ask()).value();
  auto first = receiver.ReceiveFor(Context::Background(), std::chrono::seconds(20));
  ASSERT_EQ(first.status, ReceiveStatus::Value);
  EXPECT_EQ(first.value->Delta, "partial");
  cancel();
  // The server stalls for good: only the cancel can close the stream before the bound.
  auto next = receiver.ReceiveFor(Context::Background(), std::chrono::seconds(20));
  EXPECT_EQ(next.status, ReceiveStatus::Closed);  // no error chunk after a cancel
}

TEST(OpenAIChat, WorkerOutlivesTheAdapterAndAnAbandonedReader) {
  LoopbackServer server;
  std::vector<std::string> many;
  // The 200 text events give the worker plenty left to deliver after the adapter itself is
  // destroyed.
  many.reserve(201);
  for (int i = 0; i < 200; ++i) many.push_back(Event("gpt-4o", "x"));
  many.push_back(Event("gpt-4o", "", "stop"));
  ServeStream(server, many);
  // The receiver is default-constructed and assigned inside the scope, so the adapter's shared_ptr
  // is released before reading starts.
  ChunkReceiver receiver;
  {
    auto adapter = MakeAdapter(server);
    receiver = adapter->Chat(Context::Background(), Ask()).value();
  }  // the adapter is gone while its worker runs
  auto answer = ReadAnswer(receiver, true);
  EXPECT_EQ(answer.Text(), std::string(200, 'x'));
  EXPECT_TRUE(answer.closed);

  // A reader that leaves after one chunk must not leave the worker blocked on a full
  // channel: it stops, and the server sees the connection go.
  auto adapter = MakeAdapter(server);
  {
    // The receiver is destroyed after one chunk while the server still has events to send. The
    // test then depends on the worker stopping when the server is torn down.
    auto abandoned = adapter->Chat(Context::Background(), Ask()).value();
    ASSERT_EQ(abandoned.ReceiveFor(Context::Background(), std::chrono::seconds(20)).status, ReceiveStatus::Value);
  }
}

TEST(OpenAIChat, SingleAnswerCarriesTextAndToolCalls) {
  LoopbackServer server;
  server.Post("/v1/chat/completions", [](const httplib::Request& req, httplib::Response& res) {
    auto body = Json::parse(req.body);
    // The server answers by requested model: odd returns a different model, none returns no
    // choices, and anything else returns text plus one tool call.
    if (body["model"] == "odd") {
      res.set_content(R"({"model":"other","choices":[{"message":{"content":"x"}}]})", "application/json");
    } else if (body["model"] == "none") {
      res.set_content(R"({"model":"none","choices":[]})", "application/json");
    } else {
      res.set_content(R"({"model":"gpt-4o-mini-2024","choices":[{"index":0,"message":{"role":"assistant",)"
                      R"("content":"Answer","tool_calls":[{"id":"t1","type":"function","function":)"
                      R"({"name":"now","arguments":"{}"}}]},"finish_reason":"tool_calls"}]})",
                      "application/json");
    }
  });
  auto adapter = MakeAdapter(server);
  // With streaming off, the whole completion arrives as one Done chunk. Accept is
  // application/json, and the dated served name matches gpt-4o-mini.
  auto answer = ReadAnswer(adapter->Chat(Context::Background(), Ask("gpt-4o-mini", false)).value(), true);
  ASSERT_EQ(answer.chunks.size(), 1u);
  EXPECT_TRUE(answer.chunks[0].Done);
  EXPECT_EQ(answer.chunks[0].Delta, "Answer");
  EXPECT_EQ(answer.chunks[0].ToolCalls, (std::vector<ToolCall>{{"t1", "now", "{}"}}));
  EXPECT_EQ(server.Requests().at(0).Header("Accept"), "application/json");
  EXPECT_NE(server.Requests().at(0).body.find(R"("stream":false)"), std::string::npos);

  answer = ReadAnswer(adapter->Chat(Context::Background(), Ask("odd", false)).value(), true);
  // A substituted model is reported in the non-streaming path too.
  EXPECT_EQ(answer.Err().Message(), R"(provider Svc routed model "odd" to "other")");

  answer = ReadAnswer(adapter->Chat(Context::Background(), Ask("none", false)).value(), true);
  // Empty choices produce no chunk at all, only a closed channel.
  EXPECT_TRUE(answer.chunks.empty());
  EXPECT_TRUE(answer.closed);
}

// Endless text, or endless arguments of one tool call, end with a clear error at the
// limit: the buffer of arguments (never shown until the end) is bounded like the text.
TEST(OpenAIChat, AnEndlessAnswerOrToolCallStopsAtTheLimit) {
  // Each response repeats one 60000-byte event without end, so only the adapter's own limit can
  // finish the answer.
  const std::string block(60000, 'x');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"text", Event("gpt-4o", block)},
      {"arguments", Event("gpt-4o", "", "", {{.index = 0, .id = "c", .name = "write_file", .arguments = block}})},
  };
  for (const auto& [label, event] : cases) {
    SCOPED_TRACE(label);
    LoopbackServer server;
    // The content provider keeps writing the same event until the server begins stopping. It never
    // ends the stream by itself.
    server.Post("/v1/chat/completions", [&server, event = event](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream", [&server, event](size_t, httplib::DataSink& sink) {
        return !server.Stopping() && sink.write(event.data(), event.size());
      });
    });
    auto answer = ReadAnswer(MakeAdapter(server)->Chat(Context::Background(), Ask()).value());
    // timedOut false means the adapter ended the answer itself, not ReadAnswer's wait.
    ASSERT_FALSE(answer.timedOut);
    EXPECT_EQ(answer.Err().Message(), "answer longer than 16 MiB: stopped reading");
    EXPECT_TRUE(answer.Last()->Done);
    // The text shown stays within kMaxAnswerBytes, and tool calls collected so far are dropped
    // instead of being delivered half-built.
    EXPECT_LE(answer.Text().size(), kMaxAnswerBytes);
    EXPECT_TRUE(answer.Last()->ToolCalls.empty());
  }
}

// A service that ignores "stream": true: its whole completion is shown; a page that is
// not JSON names the status and content type instead of leaving an empty answer.
TEST(OpenAIChat, AnswersThatIgnoreTheStreamRequest) {
  LoopbackServer server;
  server.Post("/v1/chat/completions", [](const httplib::Request& req, httplib::Response& res) {
    auto body = Json::parse(req.body);
    if (body["model"] == "html") {
      res.status = 200;
      res.set_content("<html><body>Gateway login</body></html>", "text/html");
    } else if (body["model"] == "odd") {
      res.set_content(R"({"model":"other","choices":[{"message":{"content":"x"}}]})", "application/json");
    } else {
      res.set_content(R"({"model":"gpt-4o","choices":[{"index":0,"message":{"role":"assistant",)"
                      R"("content":"Whole answer","tool_calls":[{"id":"t1","type":"function","function":)"
                      R"({"name":"now","arguments":"{}"}}]},"finish_reason":"tool_calls"}]})",
                      "application/json");
    }
  });
  auto adapter = MakeAdapter(server);
  // The request asked for a stream, but the reply is a plain JSON completion. It is still shown
  // whole, as one Done chunk with its tool call.
  auto answer = ReadAnswer(adapter->Chat(Context::Background(), Ask("gpt-4o")).value(), true);
  ASSERT_EQ(answer.chunks.size(), 1u);
  EXPECT_TRUE(answer.chunks[0].Done);
  EXPECT_FALSE(answer.chunks[0].Err) << answer.chunks[0].Err.Message();
  EXPECT_EQ(answer.chunks[0].Delta, "Whole answer");
  EXPECT_EQ(answer.chunks[0].ToolCalls, (std::vector<ToolCall>{{"t1", "now", "{}"}}));
  // Accept still asked for an event stream, so the single answer comes from reading the JSON
  // reply, not from a changed request.
  EXPECT_EQ(server.Requests().at(0).Header("Accept"), "text/event-stream");

  answer = ReadAnswer(adapter->Chat(Context::Background(), Ask("odd")).value());
  EXPECT_EQ(answer.Err().Message(), R"(provider Svc routed model "odd" to "other")");

  // A streaming request that gets an HTML page returns no text. Its error names the status and
  // content type.
  answer = ReadAnswer(adapter->Chat(Context::Background(), Ask("html")).value());
  EXPECT_EQ(answer.Text(), "");
  EXPECT_EQ(answer.Err().Message(), R"(answer is not an event stream (HTTP 200, content type "text/html"))");
  // A non-streaming request for the same page fails at decoding, with the same status and content
  // type in the message.
  answer = ReadAnswer(adapter->Chat(Context::Background(), Ask("html", false)).value());
  EXPECT_EQ(answer.Err().Message(), R"(decode response: answer is not JSON (HTTP 200, content type "text/html"))");
}

}  // namespace
}  // namespace zelvik::providers::openaicompat
