// The conversation view: layout at narrow widths, Markdown drawn once per width, following
// new content and the new-answers badge, and the live answer's wrapping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "chat_fixture.h"
#include "screens/chat/chat.h"
#include "screens/chat/stream_pane.h"
#include "screens/msgs.h"
#include "support/temp_home.h"
#include "ui/markdown/render.h"
#include "ui/runtime/headless.h"
#include "ui/style/layout.h"
#include "ui/style/width.h"

namespace zelvik::screens::chat {
namespace {

using testing::Delta;
using testing::Done;
using ::testing::HasSubstr;
using testing::ScriptedProvider;

class ViewTest : public ::testing::Test {
 protected:
  void Open(int w, int h) {
    chat = std::make_unique<Model>(provider, "m", "", w, h, ScreenServicePicker);
    driver = std::make_unique<ui::Headless>(*chat);
    driver->Start();
    driver->RunTasks();
  }
  void Answer(const std::string& question, const std::string& answer) {
    provider->scripts.push_back({Done(answer)});
    driver->Type(question);
    driver->Key("enter");
    driver->RunTasks();
  }
  zelvik::testing::TempHome home;
  std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
  std::unique_ptr<Model> chat;
  std::unique_ptr<ui::Headless> driver;
};

TEST_F(ViewTest, NarrowTerminals) {
  Open(40, 20);
  Answer("q", "**bold** answer");
  EXPECT_EQ(chat->Conversation().Width(), 20);
  for (int i = 0; i < chat->Conversation().TotalLines(); ++i) {
    EXPECT_LE(ui::StringWidth(chat->Conversation().Line(i)), 22) << i;  // bubble of 20 + border
  }
  EXPECT_EQ(chat->Turns().back().renderedW, 20);

  Open(13, 20);
  driver->Type("abc");
  // The input box keeps at least 10 columns.
  EXPECT_THAT(driver->Plain(), HasSubstr("abc"));
}

TEST_F(ViewTest, MarkdownIsRenderedOncePerWidthAndNotWhileStreaming) {
  Open(100, 30);
  Answer("q", "# Title\n\nsome *text*");
  const auto& t = chat->Turns().back();
  EXPECT_EQ(t.renderedW, 100 - 31 - 2 - 4);
  EXPECT_EQ(t.renderedMD, markdown::Render("# Title\n\nsome *text*", t.renderedW).substr(0, t.renderedMD.size()));
  EXPECT_THAT(ui::StripAnsi(t.renderedMD), HasSubstr("Title"));

  // A resize while an answer streams keeps the old rendering until the answer ends.
  driver->Type("next");
  driver->Key("enter");
  testing::StepOnce(*driver);
  driver->Resize(120, 30);
  EXPECT_EQ(chat->Turns()[1].renderedW, 63);
  provider->open->Send(Context::Background(), Done("end"));
  provider->open.reset();
  driver->RunTasks();
  EXPECT_EQ(chat->Turns()[1].renderedW, 120 - 31 - 2 - 4);
  EXPECT_EQ(chat->Turns().back().renderedW, 120 - 31 - 2 - 4);
}

TEST_F(ViewTest, FollowingAndTheNewAnswersBadge) {
  Open(100, 20);
  for (int i = 0; i < 4; ++i) Answer("q" + std::to_string(i), "answer " + std::to_string(i));
  EXPECT_TRUE(chat->Conversation().AtBottom());
  int bottom = chat->Conversation().YOffset();

  // Up scrolls while the input is empty; leaving the bottom stops following.
  driver->Key("up");
  EXPECT_EQ(chat->Conversation().YOffset(), bottom - 1);
  EXPECT_FALSE(chat->AutoScroll());

  // Answers arriving meanwhile are counted, and the view stays where it is.
  provider->scripts.push_back({Done("one")});
  provider->scripts.push_back({Done("two")});
  for (int i = 0; i < 2; ++i) {
    // Sending switches following on; switch it off again as a reader would.
    driver->Type("x");
    driver->Key("enter");
    testing::StepOnce(*driver);
    driver->Key("pgup");
    EXPECT_FALSE(chat->AutoScroll());
    driver->RunTasks();
  }
  EXPECT_EQ(chat->NewMsgCount(), 1);
  EXPECT_THAT(driver->Plain(), HasSubstr("v 1 new  (End = go to bottom)"));

  driver->Key("end");
  EXPECT_TRUE(chat->AutoScroll());
  EXPECT_EQ(chat->NewMsgCount(), 0);
  EXPECT_TRUE(chat->Conversation().AtBottom());
  EXPECT_THAT(driver->Plain(), ::testing::Not(HasSubstr("go to bottom")));
}

TEST_F(ViewTest, AnAnswerArrivingWhileScrolledUpIsCounted) {
  Open(100, 20);
  for (int i = 0; i < 3; ++i) Answer("q", "a");
  driver->Type("x");
  driver->Key("enter");
  testing::StepOnce(*driver);
  driver->Key("up");
  ASSERT_FALSE(chat->AutoScroll());
  provider->open->Send(Context::Background(), Done("first"));
  testing::StepOnce(*driver);
  ASSERT_EQ(chat->NewMsgCount(), 1);
  chat->Update(chunkMsg{});  // a stray chunk with no stream is no answer
  EXPECT_EQ(chat->NewMsgCount(), 1);
}

TEST_F(ViewTest, InputLabelShowsTheTokenEstimate) {
  Open(100, 20);
  EXPECT_THAT(driver->Plain(), HasSubstr("You >"));
  driver->Type("abcdefgh");
  EXPECT_THAT(driver->Plain(), HasSubstr("You > ~3tok"));
}

TEST(StreamPane, IncrementalWrappingMatchesWrappingAtOnce) {
  std::mt19937 rng(7);
  const std::vector<std::string> words = {
      "a", "word", "longerword", "x", "ж", "日本語", "\n", " ", "averyveryverylongwordthatmustbreak"};
  for (int round = 0; round < 40; ++round) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += words[rng() % words.size()] + ((rng() % 3) ? " " : "");
    StreamPane pieces, whole;
    int width = 8 + static_cast<int>(rng() % 30);
    pieces.Reset(width);
    whole.Reset(width);
    for (std::size_t pos = 0; pos < text.size();) {
      std::size_t n = 1 + rng() % 7;
      pieces.Append(std::string_view(text).substr(pos, n));
      pos += n;
    }
    whole.Append(text);
    ASSERT_EQ(pieces.LineCount(), whole.LineCount()) << round;
    for (int i = 0; i < whole.LineCount(); ++i) ASSERT_EQ(pieces.Line(i), whole.Line(i)) << round << " line " << i;
    // Every row fits the bubble.
    for (int i = 0; i < whole.LineCount(); ++i) EXPECT_LE(ui::StringWidth(whole.Line(i)), width + 2);
  }
}

TEST(StreamPane, HoldsBackSplitSequencesAndCharacters) {
  StreamPane pane;
  pane.Reset(40);
  pane.Append("a\x1b[3");
  EXPECT_EQ(pane.Shown(), "a");
  pane.Append("1mb\xd0");
  EXPECT_EQ(pane.Shown(), "ab");
  pane.Append("\xb6");
  EXPECT_EQ(pane.Shown(), "abж");
  EXPECT_EQ(pane.Chars(), 8);  // as received: a ESC [ 3 1 m b ж
}

}  // namespace
}  // namespace zelvik::screens::chat
