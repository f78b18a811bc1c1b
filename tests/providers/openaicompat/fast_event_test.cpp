// The fast stream-event reader must agree with the ordinary decoder on every payload it
// accepts, accept the usual event shapes, and leave everything odd to the ordinary path.
#include "providers/openaicompat/fast_event.h"

#include <gtest/gtest.h>

#include "net/json_http.h"

namespace zelvik::providers::openaicompat {
namespace {

std::string Describe(const ChatResponse& r) {
  std::string out = r.id + "|" + r.object + "|" + r.model + "|";
  for (const auto& c : r.choices) {
    out += "[" + std::to_string(c.index) + "," + c.finishReason + "," + c.deltaContent + ",";
    for (const auto& t : c.deltaToolCalls) {
      out += "{" + std::to_string(t.index) + "," + t.id + "," + t.type + "," + t.name + "," + t.arguments + "}";
    }
    out += "]";
  }
  return out;
}

Result<ChatResponse> Ordinary(std::string_view payload) {
  auto parsed = json::Parse(payload);
  if (!parsed.ok()) return parsed.error();
  return DecodeChatResponse(parsed.value());
}

TEST(FastDecodeChatEvent, AcceptsUsualEventsAndAgreesWithTheOrdinaryDecoder) {
  const std::vector<std::string> usual = {
      R"({"id":"c","object":"chat.completion.chunk","created":1712345678,"model":"gpt-4o","system_fingerprint":null,"choices":[{"index":0,"delta":{"role":"assistant","content":"Hi"},"logprobs":null,"finish_reason":null}]})",
      R"({"model":"m","choices":[{"index":0,"delta":{"content":"Привет, \"мир\" \\ \/ \n\t\u00e9\ud83d\ude00 ✓"}}]})",
      R"({"model":"m","choices":[{"index":0,"delta":{"tool_calls":[{"index":1,"id":"call_1","type":"function","function":{"name":"read_file","arguments":"{\"path\":"}}]}}]})",
      R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}],"usage":{"prompt_tokens":10,"completion_tokens":2,"total_tokens":12,"details":{"a":[1,2.5,-3e2,true,false,null]}}})",
      R"( {"choices": [ ] , "model" : "m" } )",
      R"({"choices":null,"model":null})",
      R"({"choices":[null,{"delta":null,"index":-2}]})",
      R"(null)",
      R"({})",
  };
  for (const auto& payload : usual) {
    auto fast = FastDecodeChatEvent(payload);
    ASSERT_TRUE(fast.has_value()) << payload;
    auto ordinary = Ordinary(payload);
    ASSERT_TRUE(ordinary.ok()) << payload << ": " << ordinary.error().Message();
    EXPECT_EQ(Describe(*fast), Describe(ordinary.value())) << payload;
  }
}

TEST(FastDecodeChatEvent, LeavesOddPayloadsToTheOrdinaryPath) {
  const std::vector<std::string> odd = {
      R"({"choices":[{"delta":{"content":5}}]})",   // wrong type
      R"({"choices":[{"index":1.0}]})",             // float index
      R"({"choices":[{"delta":{"content":"a"}},)",  // truncated
      R"({"model":"m"} trailing)",                  // trailing text
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one payload written over three literals.
      R"({"model":"caf)"
      "\xC3"
      R"("})",                                                  // invalid UTF-8
      R"({"model":"\ud800"})",                                  // lone surrogate
      R"({"model":"a","model":"b"})",                           // repeated key
      R"({"choices":[{"delta":{"content":"x"},"delta":{}}]})",  // repeated nested key
      R"({"choices":[{"message":{"content":"whole"}}]})",       // a whole answer
      R"([1,2])",
      R"({"x":01})",
      "{\"model\":\"tab\there\"}",  // raw control character
      std::string(200, '[') + std::string(200, ']'),
  };
  for (const auto& payload : odd) {
    EXPECT_FALSE(FastDecodeChatEvent(payload).has_value()) << payload;
  }
}

TEST(FastDecodeChatEvent, NumbersOutOfRangeAreNotAcceptedWhereTheParserRefusesThem) {
  // Skipped members are read for their syntax only, but a number too large for a double
  // is an error to the parser: the fast reader must not accept the event either.
  struct Case {
    const char* number;
    bool parserAccepts;
  };
  for (const Case& c : {Case{"1e400", false}, Case{"-1e400", false}, Case{"1E+999", false}, Case{"1e-400", true},
                        Case{"123456789012345678901234567890", true}, Case{"-0.0e-0", true}, Case{"1.5e308", true}}) {
    const std::string payload =
        std::string(R"({"choices":[{"index":0,"delta":{"content":"x"}}],"usage":{"n":)") + c.number + "}}";
    auto ordinary = Ordinary(payload);
    EXPECT_EQ(ordinary.ok(), c.parserAccepts) << payload;
    auto fast = FastDecodeChatEvent(payload);
    if (!ordinary.ok()) {
      EXPECT_FALSE(fast.has_value()) << payload;
    } else if (fast) {
      EXPECT_EQ(Describe(*fast), Describe(ordinary.value())) << payload;
    }
  }
}

}  // namespace
}  // namespace zelvik::providers::openaicompat
