// The sessions screen driven through the headless driver: loading, filtering, the window
// of visible entries, rename and delete (written to real session files in a temporary
// home), resume and the ways out.
#include "screens/sessions/sessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "screens/msgs.h"
#include "store/sessions/history.h"
#include "support/emitted.h"
#include "support/temp_home.h"
#include "ui/runtime/headless.h"
#include "ui/style/layout.h"

namespace zelvik::screens::sessions {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zelvik::testing::LastEmitted;

// Each test runs against its own TempHome, so real session files can be written, listed and
// deleted.
class SessionsScreen : public ::testing::Test {
 protected:
  // Saves sessions titled as given, the first one newest, and loads them into the screen.
  void load(Model& model, ui::Headless& h, const std::vector<std::string>& titles) {
    // Saving in reverse makes the first title the last saved, and so the newest, matching List's
    // newest-first order. ASSERT works here because the helper returns void.
    for (auto it = titles.rbegin(); it != titles.rend(); ++it) {
      Session s;
      s.Title = *it;
      s.ProviderID = "prov-" + *it;
      s.ModelID = "model-" + *it;
      s.Messages = {providers::ChatMessage{"user", "hi"}};
      ASSERT_FALSE(store::sessions::Save(s));
    }
    // The list comes from the real store and is handed over as a message, so the model's Loading
    // flag must be false afterwards.
    auto list = store::sessions::List();
    ASSERT_FALSE(list.error());
    h.Send(SessionsLoadedMsg{list.value(), {}});
    ASSERT_FALSE(model.Loading());
  }

  // Reads titles back from disk in List order, newest first, to check what a rename or delete
  // actually wrote.
  std::vector<std::string> storedTitles() {
    std::vector<std::string> out;
    for (const auto& s : store::sessions::List().value()) out.push_back(s.Title);
    return out;
  }

  zelvik::testing::TempHome home;
};

TEST_F(SessionsScreen, KeysWaitForTheListAndALoadErrorShowsAlone) {
  // The third argument is the screen that Esc returns to.
  Model model(100, 30, ScreenWelcome);
  ui::Headless h(model);
  EXPECT_THAT(h.Plain(), HasSubstr("Загрузка…"));
  h.Key("esc");
  h.Key("n");
  // Before any SessionsLoadedMsg, even Esc is ignored.
  EXPECT_FALSE(LastEmitted<NavMsg>(h)) << "keys are ignored while loading";
  h.Send(SessionsLoadedMsg{{}, Error::New("read sessions: permission denied")});
  EXPECT_THAT(h.Plain(), HasSubstr("✗ read sessions: permission denied"));
  EXPECT_THAT(h.Plain(), Not(HasSubstr("История сессий")));
  h.Key("esc");
  auto nav = LastEmitted<NavMsg>(h);
  ASSERT_TRUE(nav);
  EXPECT_EQ(nav->Screen, ScreenWelcome);
}

TEST_F(SessionsScreen, FilterKeepsOrderAndActsOnTheShownList) {
  Model model(100, 40, ScreenWelcome);
  ui::Headless h(model);
  load(model, h, {"alpha", "beta", "Gamma report", "delta", "gamma notes"});
  h.Key("/");
  // Matching ignores case: "GAMMA" finds both gamma titles, kept in stored order.
  h.Type("GAMMA");
  EXPECT_TRUE(model.Searching());
  ASSERT_EQ(model.Shown().size(), 2u);
  EXPECT_EQ(model.Shown()[0].Title, "Gamma report");
  EXPECT_EQ(model.Shown()[1].Title, "gamma notes");
  // Enter ends typing but keeps the filter, and the header shows query, shown count and total.
  h.Key("enter");  // the filter stays
  EXPECT_FALSE(model.Searching());
  EXPECT_THAT(h.Plain(), HasSubstr("/ GAMMA (2/5)"));
  // The cursor stops on the last shown entry, index 1 of two, and does not wrap.
  h.Key("down");
  h.Key("down");  // stops at the last shown entry
  EXPECT_EQ(model.Cursor(), 1);
  h.Key("enter");
  auto resumed = LastEmitted<SessionResumedMsg>(h);
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->Session.Title, "gamma notes");
  EXPECT_EQ(resumed->Session.ProviderID, "prov-gamma notes");
  EXPECT_EQ(resumed->Session.Messages.size(), 1u) << "the whole session is handed on";

  // The provider and model match too; Backspace widens the filter again.
  h.Key("/");
  // Provider ids are matched as well, so "prov-del" leaves only delta. Four backspaces shorten it
  // to "prov", which all five entries share.
  h.Type("prov-del");
  ASSERT_EQ(model.Shown().size(), 1u);
  EXPECT_EQ(model.Shown()[0].Title, "delta");
  for (int i = 0; i < 4; ++i) h.Key("backspace");
  EXPECT_EQ(model.Query(), "prov");
  EXPECT_EQ(model.Shown().size(), 5u);
  h.Key("esc");  // leaves search and drops the filter
  EXPECT_EQ(model.Query(), "");

  h.Key("/");
  h.Type("nothing like it");
  EXPECT_THAT(h.Plain(), HasSubstr("Нет сохранённых сессий"));
}

TEST_F(SessionsScreen, VisibleWindowFollowsTheCursor) {
  struct Case {
    int height, entries, visible;
  };
  // Each case is height, number of entries and expected visible rows: 40 rows fit 7 of 10, three
  // entries show all three, and short screens still show 1. A height of 24 fits 3.
  for (auto c : std::vector<Case>{{40, 10, 7}, {40, 3, 3}, {19, 10, 1}, {12, 10, 1}, {13, 10, 1}, {24, 10, 3}}) {
    EXPECT_EQ(visibleCount(c.height, c.entries), c.visible) << c.height << " " << c.entries;
  }
  // At height 24 only three rows fit, so s1 to s3 are drawn and s4 is not.
  Model model(100, 24, ScreenWelcome);  // three entries visible
  ui::Headless h(model);
  load(model, h, {"s1", "s2", "s3", "s4", "s5"});
  EXPECT_THAT(h.Plain(), HasSubstr("s3"));
  EXPECT_THAT(h.Plain(), Not(HasSubstr("s4")));
  // Four downs put the cursor on index 4. The window keeps it as the bottom row, so the offset is
  // 4 − 3 + 1 = 2 and s3 to s5 are drawn.
  for (int i = 0; i < 4; ++i) h.Key("j");
  EXPECT_EQ(model.Cursor(), 4);
  EXPECT_EQ(model.ScrollOff(), 2);
  EXPECT_THAT(h.Plain(), HasSubstr("▶ s5"));
  EXPECT_THAT(h.Plain(), Not(HasSubstr("s2")));
  // Moving back to index 0 scrolls the window back to offset 0.
  for (int i = 0; i < 4; ++i) h.Key("k");
  EXPECT_EQ(model.ScrollOff(), 0);
  EXPECT_LE(ui::Height(h.View()), 24);
}

TEST_F(SessionsScreen, RenameWritesTheNewTitleAndBlankKeepsTheOld) {
  Model model(100, 30, ScreenWelcome);
  ui::Headless h(model);
  load(model, h, {"first", "second"});
  h.Key("j");
  // Rename opens prefilled with the current title. Six backspaces clear the six letters of
  // "second".
  h.Key("r");
  EXPECT_TRUE(model.Renaming());
  EXPECT_THAT(h.Plain(), HasSubstr("✎ Rename: second▋"));
  for (int i = 0; i < 6; ++i) h.Key("backspace");
  // Spaces alone trim to an empty title, which leaves the old one.
  h.Type("  ");
  h.Key("enter");  // only spaces: nothing changes
  h.RunTasks();
  EXPECT_FALSE(model.Renaming());
  EXPECT_EQ(model.Sessions()[1].Title, "second");

  h.Key("r");
  for (int i = 0; i < 6; ++i) h.Key("backspace");
  // Surrounding spaces are trimmed. The save runs as a command, so RunTasks must run before the
  // new title is stored.
  h.Type("  Отчёт за май ");
  h.Key("enter");
  h.RunTasks();
  EXPECT_EQ(model.Sessions()[1].Title, "Отчёт за май");
  // Saved, so the renamed session is now the newest.
  EXPECT_EQ(storedTitles(), (std::vector<std::string>{"Отчёт за май", "first"}));

  // Esc drops the typed text and keeps the stored title.
  h.Key("r");
  h.Type("discarded");
  h.Key("esc");
  EXPECT_FALSE(model.Renaming());
  EXPECT_EQ(model.Sessions()[1].Title, "Отчёт за май");
}

TEST_F(SessionsScreen, DeleteAsksOnceAndAnythingButYesKeeps) {
  Model model(100, 30, ScreenWelcome);
  ui::Headless h(model);
  load(model, h, {"one", "two", "three"});
  // Each key other than "y" must cancel the ask without doing its own action: "/" must not start a
  // search, "r" must not rename, and Enter must not resume.
  for (std::string other : {"n", "esc", "/", "r", "x", "enter"}) {
    h.Key("d");
    ASSERT_TRUE(model.ConfirmingDelete());
    EXPECT_THAT(h.Plain(), HasSubstr("Удалить эту сессию? y да  Esc отмена"));
    h.Key(other);
    EXPECT_FALSE(model.ConfirmingDelete()) << other;
    EXPECT_FALSE(model.Searching()) << other;
    EXPECT_FALSE(model.Renaming()) << other;
    EXPECT_FALSE(LastEmitted<NavMsg>(h)) << other;
    EXPECT_FALSE(LastEmitted<SessionResumedMsg>(h)) << other;
  }
  EXPECT_EQ(model.Sessions().size(), 3u);

  // Deleting the last entry moves the cursor to the new last one.
  h.Key("j");
  h.Key("j");
  h.Key("delete");
  h.Key("y");
  h.RunTasks();
  EXPECT_EQ(model.Cursor(), 1);
  EXPECT_EQ(storedTitles(), (std::vector<std::string>{"one", "two"}));
  // Two more confirmed deletes empty the store, and "d" on an empty list asks nothing.
  h.Key("d");
  h.Key("y");
  h.Key("d");
  h.Key("y");
  h.RunTasks();
  EXPECT_TRUE(storedTitles().empty());
  EXPECT_THAT(h.Plain(), HasSubstr("Нет сохранённых сессий"));
  h.Key("d");  // nothing left to ask about
  EXPECT_FALSE(model.ConfirmingDelete());
}

TEST_F(SessionsScreen, WaysOut) {
  // An empty SessionsLoadedMsg ends loading. Esc then returns to whichever screen the constructor
  // was given.
  for (int back : {int(ScreenWelcome), int(ScreenChat)}) {
    Model model(100, 30, back);
    ui::Headless h(model);
    h.Send(SessionsLoadedMsg{});
    h.Key("esc");
    auto nav = LastEmitted<NavMsg>(h);
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->Screen, back);
  }
  Model model(100, 30, ScreenChat);
  ui::Headless h(model);
  h.Send(SessionsLoadedMsg{});
  // "n" leaves for the service picker, whatever the back screen is.
  h.Key("n");
  auto nav = LastEmitted<NavMsg>(h);
  ASSERT_TRUE(nav);
  EXPECT_EQ(nav->Screen, ScreenServicePicker);
}

TEST_F(SessionsScreen, OutsideTextIsCleanedAndFitsSmallTerminals) {
  Session hostile;
  hostile.ID = "1";
  // A title with escape sequences and a 200-character tail, drawn at a small and a large size.
  hostile.Title = "\x1b]52;c;cHduZWQ=\x07pwned\x1b[2J " + std::string(200, 'w');
  hostile.ProviderID = "p\x1b[31m";
  hostile.ModelID = "m";
  for (auto [w, hgt] : std::vector<std::pair<int, int>>{{80, 24}, {200, 60}}) {
    Model model(w, hgt, ScreenWelcome);
    ui::Headless h(model);
    h.Send(SessionsLoadedMsg{{hostile}, {}});
    auto view = h.View();
    EXPECT_EQ(view.find("\x1b]"), std::string::npos);
    EXPECT_EQ(view.find("\x1b[2J"), std::string::npos);
    EXPECT_THAT(h.Plain(), HasSubstr("pwned"));
    // The whole frame has to fit the terminal width and height even with the long title.
    EXPECT_LE(ui::Width(view), w);
    EXPECT_LE(ui::Height(view), hgt);
  }
}

}  // namespace
}  // namespace zelvik::screens::sessions
