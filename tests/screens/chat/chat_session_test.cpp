// The chat session on its own, without a screen: what each operation does to the
// conversation and which intents it hands the screen.
#include "screens/chat/chat_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chat_fixture.h"

namespace zelvik::screens::chat {
namespace {

using testing::Delta;
using testing::Done;
using ::testing::ElementsAre;

// Returns the first intent holding alternative T, or nullptr when none does; the tests that
// dereference the result without an ASSERT_NE count on that intent being there.
template <class T>
const T* find(const Intents& intents) {
  for (const auto& i : intents) {
    if (auto* found = std::get_if<T>(&i)) return found;
  }
  return nullptr;
}

// Counts the intents holding alternative T, for checks that an intent comes exactly once or not at
// all, which find cannot tell apart.
template <class T>
std::size_t count(const Intents& intents) {
  std::size_t n = 0;
  for (const auto& i : intents) n += std::holds_alternative<T>(i) ? 1 : 0;
  return n;
}

// Each test gets its own session, with provider ID "p", model "vendor/model-x" and a fresh
// permission manager, so permission decisions never carry from one test to the next.
class ChatSessionTest : public ::testing::Test {
 protected:
  using Clock = ChatSession::Clock;
  ChatSession session{{"p", "Provider", {}}, "vendor/model-x", "", std::make_shared<tools::PermissionManager>()};
  // One hour past the clock's epoch; tests add seconds to it so durations come out exact: a final
  // chunk at t0 plus 2s gives a LastDuration of 2 seconds.
  Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1);
};

// Send hands back exactly one intent, the request, stamped with the current generation; only that
// generation is accepted back, so the next number up is rejected.
TEST_F(ChatSessionTest, SendAssemblesTheRequest) {
  auto out = session.Send("hello", t0);
  ASSERT_EQ(out.size(), 1u);
  const auto* send = find<intent::SendRequest>(out);
  ASSERT_NE(send, nullptr);
  EXPECT_EQ(send->generation, session.Generation());
  EXPECT_TRUE(session.AcceptsStream(send->generation));
  EXPECT_FALSE(session.AcceptsStream(send->generation + 1));
  const auto& request = send->request;
  EXPECT_EQ(request.Model, "vendor/model-x");
  EXPECT_TRUE(request.Stream);
  EXPECT_FALSE(request.Tools.empty());
  ASSERT_EQ(request.Messages.size(), 2u);
  EXPECT_EQ(request.Messages[0].Role, "system");
  EXPECT_EQ(request.Messages[1].Content, "hello");
  EXPECT_EQ(session.Title(), "hello");
  EXPECT_TRUE(session.Streaming());

  // The system message: identity, then skills and the user's prompt when there are any.
  EXPECT_EQ(ChatSession::SystemMessage("", "  "), identityPrompt);
  // The prompt is trimmed, so "  " counts as no prompt and " mine \n" becomes "mine"; the parts
  // are joined by blank lines in the order identity, skills, prompt.
  EXPECT_EQ(ChatSession::SystemMessage("SKILLS", " mine \n"), std::string(identityPrompt) + "\n\nSKILLS\n\nmine");
  EXPECT_EQ(ChatSession::SystemMessage("", "mine"), std::string(identityPrompt) + "\n\nmine");

  session.SetToolsEnabled(false);
  // Stopping ends the first request so the next Send starts a new one; with tools off it carries
  // no tool definitions.
  session.StopStream();
  out = session.Send("", t0);
  EXPECT_TRUE(find<intent::SendRequest>(out)->request.Tools.empty());
  // Still two messages, the system message and the earlier "hello": an empty send adds nothing to
  // the history.
  EXPECT_EQ(find<intent::SendRequest>(out)->request.Messages.size(), 2u) << "an empty text adds no message";
}

TEST_F(ChatSessionTest, ChunksEndingWithToolCallsStartTheToolLoop) {
  session.Send("look", t0);
  // Each text delta is shown and asks for exactly one more read of the stream.
  auto out = session.Chunk(Delta("Let me "), t0);
  EXPECT_EQ(find<intent::ShowText>(out)->delta, "Let me ");
  EXPECT_EQ(count<intent::ReadNext>(out), 1u);

  providers::ChatChunk status;
  status.StatusLine = "running web_search...";
  // A status chunk only sets a compacted status line ("running web_search..." becomes "Running
  // web_search") and draws no answer text.
  out = session.Chunk(status, t0);
  EXPECT_EQ(session.StatusLine(), "Running web_search");
  EXPECT_EQ(find<intent::ShowText>(out), nullptr);

  // The deny is set before the calls arrive, so when its turn comes the second call is answered
  // without asking.
  session.Perms().Set("list_directory", tools::DecisionDeny);
  providers::ToolCall read{"c1", "read_file", "{}"}, list{"c2", "list_directory", "{}"};
  // The final chunk comes 2 seconds after t0, which becomes LastDuration; the deltas "Let me " and
  // "look." join into one assistant message that carries both calls.
  out = session.Chunk(Done("look.", {read, list}), t0 + std::chrono::seconds(2));
  EXPECT_FALSE(session.Streaming());
  EXPECT_EQ(session.StatusLine(), "");
  EXPECT_EQ(session.LastDuration(), std::chrono::seconds(2));
  ASSERT_EQ(session.Conv().History().size(), 2u);
  EXPECT_EQ(session.Conv().History()[1].Content, "Let me look.");
  EXPECT_EQ(session.Conv().History()[1].ToolCalls.size(), 2u);
  // The first call is undecided: the user is asked; nothing is saved yet.
  ASSERT_NE(find<intent::AskPermission>(out), nullptr);
  EXPECT_EQ(find<intent::AskPermission>(out)->call.ID, "c1");
  EXPECT_EQ(find<intent::Save>(out), nullptr);
  EXPECT_EQ(session.PendingCalls(), 1u);

  // Allowing once turns the open question into a RunTool intent, whose generation the session then
  // accepts a result for.
  out = session.Decide(read, ToolChoice::Once);
  const auto* run = find<intent::RunTool>(out);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->call.ID, "c1");
  EXPECT_TRUE(session.AcceptsToolResult(run->generation));
  ASSERT_TRUE(session.RunningCall());

  // The second call's tool is refused for this chat: answered without running.
  out = session.ToolResult("c1", "read_file", "body", {}, t0);
  EXPECT_FALSE(session.RunningCall());
  const auto* refused = find<intent::ToolAnswered>(out);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->callID, "c2");
  EXPECT_EQ(refused->result, "[tool denied (session)]");
}

TEST_F(ChatSessionTest, TheLastToolResultSendsTheHistoryAgain) {
  session.Send("go", t0);
  providers::ToolCall call{"c1", "read_file", "{}"};
  session.Perms().Set("read_file", tools::DecisionSession);
  // With read_file allowed for the whole session, the call runs without a question.
  auto out = session.Chunk(Done("", {call}), t0);
  ASSERT_NE(find<intent::RunTool>(out), nullptr) << "allowed for the chat: runs at once";
  // Kept so the resend can be checked to raise the generation, which stops chunks and results of
  // the earlier stage from being accepted.
  const unsigned before = session.Generation();

  // The tool failed: its message reads "Error: " plus the failure text, and a "Tool error" turn is
  // shown; since it was the last pending call, the whole history is sent again.
  out = session.ToolResult("c1", "read_file", "", Error::New("no such file"), t0);
  const auto* resend = find<intent::SendRequest>(out);
  ASSERT_NE(resend, nullptr);
  EXPECT_GT(resend->generation, before);
  EXPECT_TRUE(session.Streaming());
  const auto& messages = resend->request.Messages;
  // System, the user's "go", the assistant message carrying the call, then the tool's answer tied
  // to it by ToolCallID.
  ASSERT_EQ(messages.size(), 4u);  // system, user, the calls, the result
  EXPECT_EQ(messages[2].ToolCalls.size(), 1u);
  EXPECT_EQ(messages[3].Role, "tool");
  EXPECT_EQ(messages[3].ToolCallID, "c1");
  EXPECT_EQ(messages[3].Content, "Error: no such file");
  EXPECT_EQ(session.Conv().Turns().back().content, "Tool error read_file: no such file");

  // The follow-up answer completes the exchange: shown, then saved.
  out = session.Chunk(Done("There is no such file."), t0);
  EXPECT_EQ(count<intent::AnswerShown>(out), 1u);
  ASSERT_NE(find<intent::Save>(out), nullptr);
  EXPECT_EQ(find<intent::Save>(out)->record.Messages, session.Conv().History());
  EXPECT_EQ(find<intent::Save>(out)->record.ProviderID, "p");
}

TEST_F(ChatSessionTest, StopKeepsThePartialAnswerOnScreenOnly) {
  session.Send("tell me", t0);
  const unsigned gen = session.Generation();
  session.Chunk(Delta("  Once upon "), t0);
  // The partial text is kept on screen trimmed ("  Once upon " becomes "Once upon", 9 characters)
  // and labelled with the short model name plus "[interrupted]".
  auto out = session.StopAndKeep();
  EXPECT_FALSE(session.Streaming());
  EXPECT_FALSE(session.AcceptsStream(gen)) << "a late chunk of the stopped request counts for nothing";
  EXPECT_EQ(session.StreamBuf(), "");
  EXPECT_EQ(session.LastCharCount(), 9);
  const auto& last = session.Conv().Turns().back();
  EXPECT_EQ(last.content, "Once upon");
  EXPECT_EQ(last.label, "model-x [interrupted]");
  ASSERT_EQ(session.Conv().History().size(), 1u) << "the cut answer is not sent next time";
  ASSERT_NE(find<intent::Save>(out), nullptr) << "the question is kept on disk";

  // A save asked for while one is under way waits for it, then writes what is there by then.
  EXPECT_TRUE(session.Save().empty());
  out = session.Saved("42");
  EXPECT_EQ(session.SessID(), "42");
  ASSERT_NE(find<intent::ShowNotice>(out), nullptr);
  EXPECT_EQ(find<intent::ShowNotice>(out)->text, "saved");
  ASSERT_NE(find<intent::Save>(out), nullptr);
  EXPECT_EQ(find<intent::Save>(out)->record.ID, "42");
  EXPECT_TRUE(session.SaveFailed().empty());
}

// Each case lists the chunks fed after Send, whether tools are on, the text of the last turn, and
// whether the answer went into history.
TEST_F(ChatSessionTest, ErrorsAndEmptyAnswers) {
  struct Case {
    std::vector<providers::ChatChunk> chunks;
    bool toolsOn;
    std::string shown;
    bool inHistory;
  } cases[] = {
      {{Delta(" \n "), Done()}, true, "[empty response from model]", true},
      {{Done("", {{"c", "read_file", "{}"}})}, false, "(empty response)", true},
      {{Delta("par"),
        [] {
          providers::ChatChunk failed;
          failed.Err = Error::New("boom");
          failed.Done = true;
          return failed;
        }()},
       true,
       "x boom",
       false},
  };
  for (const auto& c : cases) {
    // A new session for each case, so no case inherits the streaming or history state of the one
    // before it.
    ChatSession s{{"p", "P", {}}, "m", "", std::make_shared<tools::PermissionManager>()};
    s.SetToolsEnabled(c.toolsOn);
    s.Send("q", t0);
    Intents out;
    // Only the last chunk's intents are kept, since any Save comes with the final chunk.
    for (const auto& chunk : c.chunks) out = s.Chunk(chunk, t0);
    EXPECT_FALSE(s.Streaming()) << c.shown;
    EXPECT_EQ(s.Conv().Turns().back().content, c.shown);
    EXPECT_EQ(s.Conv().History().size(), c.inHistory ? 2u : 1u) << c.shown;
    EXPECT_EQ(find<intent::Save>(out) != nullptr, c.inHistory) << "only a completed answer is saved";
  }
}

TEST_F(ChatSessionTest, RemoteActionsPauseReadingUntilAnswered) {
  session.Send("q", t0);
  providers::ChatChunk asks;
  asks.Delta = "ignored";
  providers::ActionRequest one, two;
  one.Name = "one";
  two.Name = "two";
  asks.Actions = {one, two};
  // A chunk with actions asks about them one at a time, starting with the first, and stops reading
  // the stream until they are answered; its Delta is dropped.
  auto out = session.Chunk(asks, t0);
  EXPECT_EQ(find<intent::AskAction>(out)->action.Name, "one");
  EXPECT_EQ(count<intent::ReadNext>(out), 0u);
  EXPECT_EQ(session.StreamBuf(), "") << "an action chunk's text is not used";
  // A failed validation becomes an error turn and the next action is asked about; once the last
  // one is answered, reading resumes with exactly one ReadNext.
  out = session.ActionValidated(one, Error::New("forbidden"));
  EXPECT_EQ(find<intent::AskAction>(out)->action.Name, "two");
  EXPECT_EQ(session.Conv().Turns().back().content, "x Validation error: forbidden");
  out = session.ActionValidated(two, {});
  EXPECT_EQ(count<intent::ReadNext>(out), 1u);
}

TEST_F(ChatSessionTest, StoppingToolsAnswersEveryCallAndSaves) {
  session.Send("q", t0);
  // With auto-approve on, both calls are allowed without questions, so the first one starts
  // running straight from the chunk.
  session.Perms().AutoApprove = true;
  auto out = session.Chunk(Done("", {{"a", "read_file", "{}"}, {"b", "list_directory", "{}"}}), t0);
  const unsigned gen = find<intent::RunTool>(out)->generation;
  // StopTools invalidates the tool generation, so a late result for "a" is ignored, and it answers
  // the running call and the queued one alike with "[tool cancelled]", in order, before saving.
  out = session.StopTools();
  EXPECT_FALSE(session.AcceptsToolResult(gen));
  EXPECT_FALSE(session.RunningCall());
  EXPECT_EQ(session.PendingCalls(), 0u);
  std::vector<std::string> answered;
  for (const auto& m : session.Conv().History()) {
    if (m.Role == "tool") answered.push_back(m.ToolCallID + "=" + m.Content);
  }
  EXPECT_THAT(answered, ElementsAre("a=[tool cancelled]", "b=[tool cancelled]"));
  EXPECT_NE(find<intent::Save>(out), nullptr);
}

}  // namespace
}  // namespace zelvik::screens::chat
