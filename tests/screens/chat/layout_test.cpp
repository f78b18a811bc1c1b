// The chat screen's frame at every terminal size: the rows below the conversation (slash
// menu, paste banner, new-answers badge) take their room from the conversation, the input
// and the footer stay on screen, and no frame is taller or wider than the terminal. And
// typing goes to the input only: the conversation scrolls on keys that type nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "chat_fixture.h"
#include "screens/chat/chat.h"
#include "screens/msgs.h"
#include "support/temp_home.h"
#include "ui/runtime/headless.h"
#include "ui/style/layout.h"
#include "ui/style/width.h"

namespace zelvik::screens::chat {
namespace {

using testing::Done;
using ::testing::HasSubstr;
using testing::ScriptedProvider;

class LayoutTest : public ::testing::Test {
 public:
  void Open(int w, int h) {
    driver.reset();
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
  // A conversation long enough to scroll.
  void Fill() {
    for (int i = 0; i < 6; ++i) Answer("q" + std::to_string(i), "line one\n\nline two\n\nline three");
  }

  zelvik::testing::TempHome home;
  std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
  std::unique_ptr<Model> chat;
  std::unique_ptr<ui::Headless> driver;
};

// What a frame must be at w × h; `what` names the case in failures.
void ExpectFits(const std::string& frame, int w, int h, const std::string& what) {
  auto lines = ui::Lines(frame);
  EXPECT_LE(static_cast<int>(lines.size()), h) << what;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(ui::StringWidth(lines[i]), w) << what << " line " << i;
  }
}

TEST_F(LayoutTest, EveryOverlayFitsAndKeepsTheInputAndFooter) {
  struct Size {
    int w, h;
  } sizes[] = {{80, 24}, {60, 16}, {200, 60}};
  struct Overlay {
    std::string name;
    std::function<void(LayoutTest&)> open;
    bool keepsInput;       // drawn over the conversation, or over the whole screen
    std::string mustShow;  // of a whole-screen overlay: its last, most needed line
  } overlays[] = {
      {"nothing", [](LayoutTest&) {}, true},
      {"slash menu", [](LayoutTest& t) { t.driver->Type("/"); }, true},
      {"slash menu scrolled",
       [](LayoutTest& t) {
         t.driver->Type("/");
         for (int i = 0; i < 12; ++i) t.driver->Key("down");
       },
       true},
      {"paste banner",
       [](LayoutTest& t) {
         t.driver->Paste(std::string(400, 'p'));
         t.driver->Key("enter");
       },
       true},
      {"badge and banner",
       [](LayoutTest& t) {
         // An answer arrives while the reader is scrolled up.
         t.provider->scripts.push_back({Done("late")});
         t.driver->Type("x");
         t.driver->Key("enter");
         testing::StepOnce(*t.driver);
         t.driver->Key("pgup");
         t.driver->RunTasks();
         t.driver->Paste(std::string(400, 'p'));
         t.driver->Key("enter");
       },
       true},
      {"permission dialog",
       [](LayoutTest& t) {
         t.provider->scripts.push_back({Done("", {{"c1", "read_file", R"({"path":"/x"})"}})});
         t.driver->Type("go");
         t.driver->Key("enter");
         t.driver->RunTasks();
       },
       false, "[Esc] Отмена"},
      {"settings panel", [](LayoutTest& t) { t.driver->Key("ctrl+p"); }, false, "Esc close"},
      {"prompt editor",
       [](LayoutTest& t) {
         t.driver->Key("ctrl+p");
         t.driver->Key("down");
         t.driver->Key("down");
         t.driver->Key("enter");
       },
       false, "Esc close"},
      {"prompt file picker",
       [](LayoutTest& t) {
         t.chat->Settings().workingFolder = [root = t.home.root()]() -> std::optional<std::filesystem::path> {
           return root;
         };
         t.driver->Key("ctrl+p");
         for (int i = 0; i < 3; ++i) t.driver->Key("down");
         t.driver->Key("enter");
         t.driver->RunTasks();
         t.driver->Key("i");
       },
       false, "Esc back"},
  };
  for (int i = 0; i < 30; ++i) {
    std::ofstream(home.root() / ("prompt" + std::to_string(i) + ".md")) << "p";
  }
  for (const auto& size : sizes) {
    for (const auto& overlay : overlays) {
      const std::string what = overlay.name + " at " + std::to_string(size.w) + "x" + std::to_string(size.h);
      Open(size.w, size.h);
      Fill();
      overlay.open(*this);
      const std::string frame = driver->View();
      ExpectFits(frame, size.w, size.h, what);
      if (!overlay.keepsInput) {
        EXPECT_THAT(ui::StripAnsi(frame), HasSubstr(overlay.mustShow)) << what;
        EXPECT_THAT(ui::StripAnsi(frame), HasSubstr("╰")) << what << ": the box is whole";
        continue;
      }
      const std::string plain = ui::StripAnsi(frame);  // the lines point into it
      auto lines = ui::Lines(plain);
      ASSERT_GE(lines.size(), 5u) << what;
      EXPECT_THAT(std::string(lines.back()), HasSubstr("Enter send")) << what;
      EXPECT_THAT(std::string(lines[lines.size() - 5]), ::testing::AnyOf(HasSubstr("You >"), HasSubstr("typing")))
          << what;
      // The newest answer stays in sight above the overlays.
      EXPECT_TRUE(chat->Conversation().AtBottom() || !chat->AutoScroll()) << what;
    }
  }
}

TEST_F(LayoutTest, TinyTerminalsStillGetAFrameOfTheirSize) {
  for (auto [w, h] : {std::pair{20, 8}, std::pair{40, 10}, std::pair{10, 4}}) {
    Open(w, h);
    Fill();
    driver->Type("/");
    ExpectFits(driver->View(), w, h, std::to_string(w) + "x" + std::to_string(h));
  }
}

TEST_F(LayoutTest, TypingNeverScrolls) {
  Open(100, 24);
  Fill();
  ASSERT_TRUE(chat->Conversation().AtBottom());
  const int bottom = chat->Conversation().YOffset();
  ASSERT_GT(bottom, 10);
  for (std::string key : {"j", "k", "b", "d", "f", "g", "G", "u", "h", "l", " "}) {
    driver->Key("ctrl+u");
    driver->Key(key);
    EXPECT_EQ(chat->InputValue(), key) << key;
    EXPECT_EQ(chat->Conversation().YOffset(), bottom) << key;
    EXPECT_TRUE(chat->AutoScroll()) << key;
  }
  driver->Key("ctrl+u");

  struct Case {
    std::string key;
    int offset;
    bool following;
  } cases[] = {
      {"up", bottom - 1, false},
      {"pgup", bottom - 1 - chat->Conversation().Height(), false},
      {"down", bottom - chat->Conversation().Height(), false},
      {"home", 0, false},
      {"pgdown", chat->Conversation().Height(), false},
      {"end", bottom, true},
  };
  for (const auto& c : cases) {
    driver->Key(c.key);
    EXPECT_EQ(chat->Conversation().YOffset(), c.offset) << c.key;
    EXPECT_EQ(chat->AutoScroll(), c.following) << c.key;
    EXPECT_EQ(chat->InputValue(), "") << c.key;
  }

  // With two lines in the input, Up and Down move its cursor instead.
  driver->Type("one");
  driver->Key("ctrl+j");
  driver->Type("two");
  driver->Key("up");
  EXPECT_EQ(chat->Conversation().YOffset(), bottom);
  driver->Type("!");
  EXPECT_EQ(chat->InputValue(), "one!\ntwo");

  // The mouse wheel scrolls, and leaving the bottom stops following.
  ui::MouseMsg wheel;
  wheel.action = ui::MouseAction::WheelUp;
  driver->Send(wheel);
  EXPECT_EQ(chat->Conversation().YOffset(), bottom - 3);
  EXPECT_FALSE(chat->AutoScroll());
  wheel.action = ui::MouseAction::WheelDown;
  driver->Send(wheel);
  EXPECT_TRUE(chat->AutoScroll());
}

}  // namespace
}  // namespace zelvik::screens::chat
