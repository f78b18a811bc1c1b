// The tool loop against an OpenAI-style service on loopback (OmniRoute pointed at it): an
// answer that calls read_file opens the dialog, "1" runs it, the result goes back and the
// model's follow-up streams in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/json.h"
#include "providers/omniroute/omniroute.h"
#include "screens/chat/chat.h"
#include "screens/msgs.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"
#include "ui/runtime/headless.h"

namespace zelvik::screens::chat {
namespace {

using ::testing::HasSubstr;
using zelvik::testing::SSE;

TEST(OmniRouteToolLoop, ReadFileApprovedAndFollowUpStreams) {
  zelvik::testing::TempHome home;
  auto file = home.root() / "hello.txt";
  std::ofstream(file) << "hi from the file";

  zelvik::testing::LoopbackServer server;
  // round counts requests: the first gets the tool call, and every later one gets the text answer.
  int round = 0;
  server.Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
    Json args = {{"path", file.string()}};
    if (round++ == 0) {
      // The call is split across chunks the way streaming services send it: the id and name first
      // with empty arguments, then the arguments alone under the same index. The provider has to
      // join them by that index.
      Json first = {
          {"choices",
           Json::array(
               {{{"index", 0},
                 {"delta",
                  {{"role", "assistant"},
                   {"tool_calls", Json::array({{{"index", 0},
                                                {"id", "call_1"},
                                                {"type", "function"},
                                                {"function", {{"name", "read_file"}, {"arguments", ""}}}}})}}}}})}};
      Json second = {
          {"choices",
           Json::array({{{"index", 0},
                         {"delta",
                          {{"tool_calls",
                            Json::array({{{"index", 0}, {"function", {{"arguments", json::Dump(args)}}}}})}}}}})}};
      // finish_reason "tool_calls", then [DONE], ends the first stream with a complete call and no
      // text.
      Json finish = {
          {"choices", Json::array({{{"index", 0}, {"delta", Json::object()}, {"finish_reason", "tool_calls"}}})}};
      zelvik::testing::StreamPieces(
          res, {SSE(json::Dump(first)), SSE(json::Dump(second)), SSE(json::Dump(finish)), SSE("[DONE]")});
      return;
    }
    std::vector<std::string> pieces;
    // The four deltas join into "The file says hi.", which must become the last history message.
    for (std::string word : {"The ", "file ", "says ", "hi."}) {
      Json delta = {{"choices", Json::array({{{"index", 0}, {"delta", {{"content", word}}}}})}};
      pieces.push_back(SSE(json::Dump(delta)));
    }
    pieces.push_back(SSE("[DONE]"));
    zelvik::testing::StreamPieces(res, pieces);
  });
  // Set before omniroute::New, so the provider is created against the loopback server.
  home.env().Set("ZELVIK_OMNIROUTE_URL", server.URL());

  auto provider = providers::omniroute::New("", "");
  Model chat(provider, "auto/best", "", 120, 40, ScreenServicePicker);
  ui::Headless h(chat);
  h.Start();
  h.RunTasks();
  h.Type("what is in hello.txt?");
  h.Key("enter");
  // RunTasks runs the first stream to its end; the call then waits for approval, leaving the model
  // in modePerm.
  h.RunTasks();

  ASSERT_EQ(chat.Mode(), modePerm) << h.Plain();
  EXPECT_THAT(h.Plain(), HasSubstr(">> TOOL REQUEST"));
  EXPECT_THAT(h.Plain(), HasSubstr("read_file"));
  EXPECT_THAT(h.Plain(), HasSubstr("hello.txt"));

  // "1" approves; the file is read, the result is sent back and the second stream is run.
  h.Key("1");
  h.RunTasks();
  EXPECT_EQ(chat.Mode(), modeChat);
  ASSERT_FALSE(chat.History().empty());
  EXPECT_EQ(chat.History().back().Content, "The file says hi.");

  auto requests = server.Requests();
  // Exactly two requests: the question, and the resend carrying the tool result. An extra one
  // would mean a duplicate round.
  ASSERT_EQ(requests.size(), 2u);
  auto resent = json::Parse(requests[1].body);
  ASSERT_TRUE(resent.ok());
  const auto& messages = resent.value()["messages"];
  ASSERT_GE(messages.size(), 4u);
  // The resent messages end with the assistant message holding the call and, after it, the tool
  // result tied to call_1 that carries the file's text.
  const auto& toolMessage = messages[messages.size() - 1];
  EXPECT_EQ(toolMessage["role"], "tool");
  EXPECT_EQ(toolMessage["tool_call_id"], "call_1");
  EXPECT_EQ(toolMessage["content"], "hi from the file");
  EXPECT_EQ(messages[messages.size() - 2]["tool_calls"][0]["function"]["name"], "read_file");
  EXPECT_FALSE(chat.SessID().empty());
}

}  // namespace
}  // namespace zelvik::screens::chat
