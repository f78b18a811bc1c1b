// The conversation value: the history and the shown turns cut and replaced together, with
// notices, failures and stopped answers told apart by kind.
#include "screens/chat/conversation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zelvik::screens::chat {
namespace {

std::vector<std::string> contents(const std::vector<providers::ChatMessage>& history) {
  std::vector<std::string> out;
  out.reserve(history.size());
  for (const auto& m : history) out.push_back(m.Content);
  return out;
}

TEST(Conversation, ClearLastNeverLeavesToolCallsWithoutTheirResults) {
  const std::vector<providers::ToolCall> calls = {{"c1", "read_file", "{}"}, {"c2", "read_file", "{}"}};
  // The answer counts; the tool results before it stay with their call.
  Conversation c;
  c.AddUser("q");
  c.AddToolCalls("", calls, "m");
  c.AddToolResult("c1", "r1", "Tool read_file completed", "[tool] read_file", false);
  c.AddToolResult("c2", "r2", "Tool read_file completed", "[tool] read_file", false);
  c.AddAnswer("done", "m");
  EXPECT_EQ(c.ClearLast(1), 1);
  EXPECT_THAT(contents(c.History()), ::testing::ElementsAre("q", "", "r1", "r2"));

  // Tool turns go uncounted on the way to the user turn, with their results and the call.
  c.Clear();
  c.AddUser("a");
  c.AddAnswer("x", "m");
  c.AddUser("q");
  c.AddToolCalls("", calls, "m");
  c.AddToolResult("c1", "r1", "s", "[tool] f", false);
  c.AddToolResult("c2", "r2", "s", "[tool] f", false);
  EXPECT_EQ(c.ClearLast(1), 1);
  EXPECT_THAT(contents(c.History()), ::testing::ElementsAre("a", "x"));
  EXPECT_EQ(c.Turns().size(), 2u);

  // A saved conversation's call, shown as an empty answer, goes with its results.
  c.Load({{"user", "q", "", {}}, {"assistant", "", "", calls}, {"tool", "r1", "c1", {}}, {"tool", "r2", "c2", {}}},
         "m");
  ASSERT_EQ(c.Turns().size(), 4u);
  EXPECT_EQ(c.ClearLast(1), 1);
  EXPECT_THAT(contents(c.History()), ::testing::ElementsAre("q"));
}

TEST(Conversation, KindsAndWhatCounts) {
  Conversation c;
  c.AddUser("q1");
  c.AddAnswer("one", "m");
  c.AddNotice("help text", false);
  c.AddUser("q2");
  c.AddInterrupted("half", "m");
  c.AddUser("q3");
  c.AddError("x failed", "m");
  c.AddAnswer("two", "m");
  ASSERT_EQ(c.History().size(), 5u);
  EXPECT_EQ(c.Turns()[2].label, "zelvik");
  EXPECT_TRUE(c.Turns()[2].IsNotice());
  EXPECT_EQ(c.Turns()[4].label, "m [interrupted]");
  EXPECT_FALSE(c.Turns()[4].IsAnswer());

  // /copy: answers only, the n-th or else the last.
  EXPECT_EQ(*c.Answer(1), "one");
  EXPECT_EQ(*c.Answer(2), "two");
  EXPECT_EQ(*c.Answer(9), "two");
  EXPECT_FALSE(Conversation().Answer(1).has_value());

  // /undo cuts before the last user turn and its message.
  EXPECT_EQ(*c.CutLastUserTurn(), "q3");
  EXPECT_THAT(contents(c.History()), ::testing::ElementsAre("q1", "one", "q2"));
  EXPECT_EQ(c.Turns().back().label, "m [interrupted]");
  // /retry cuts before the last user message and gives it back.
  EXPECT_EQ(*c.CutForRetry(), "q2");
  EXPECT_THAT(contents(c.History()), ::testing::ElementsAre("q1", "one"));
  EXPECT_EQ(c.Turns().size(), 3u);
  unsigned before = c.Revision();
  c.ClearLast(1);
  EXPECT_GT(c.Revision(), before) << "a view drawn from the turns must redraw";
}

TEST(Conversation, CompactionKeepsTheLinksOfWhatCameAfter) {
  Conversation c;
  c.AddUser("a");
  c.AddAnswer("b", "m");
  c.AddUser("c");
  c.AddAnswer("d", "m");
  c.ReplaceHistoryPrefix(2, {{"system", "", "", {}}, {"assistant", "Summary", "", {}}});
  EXPECT_THAT(contents(c.History()), ::testing::ElementsAre("", "Summary", "c", "d"));
  EXPECT_EQ(c.Turns().size(), 4u) << "the turns stay shown";
  // The turns of the summarised part stand for nothing now; the later ones still cut right.
  EXPECT_EQ(c.ClearLast(1), 1);
  EXPECT_THAT(contents(c.History()), ::testing::ElementsAre("", "Summary", "c"));
  EXPECT_EQ(c.ClearLast(2), 2);
  EXPECT_THAT(contents(c.History()), ::testing::ElementsAre("", "Summary"));
}

}  // namespace
}  // namespace zelvik::screens::chat
