// The service picker driven through the headless driver: tabs, cursors, the hidden-beta
// switch, sessions (load, delete, resume) and the badges of custom services.
#include "screens/servicepicker/servicepicker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "screens/msgs.h"
#include "store/services/config.h"
#include "store/sessions/history.h"
#include "support/emitted.h"
#include "support/stub_provider.h"
#include "support/temp_home.h"

namespace zelvik::screens::servicepicker {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zelvik::testing::LastEmitted;
using zelvik::testing::StubProvider;

// Builds a registry of StubProviders, each shown as "Name-" followed by its id and registered in
// the order given; the tests depend on that order for row positions and cursor numbers.
std::shared_ptr<providers::Registry> registryOf(std::initializer_list<const char*> ids) {
  auto reg = std::make_shared<providers::Registry>();
  for (const char* id : ids) reg->Register(std::make_shared<StubProvider>(id, std::string("Name-") + id));
  return reg;
}

// Writes a one-message session with a derived model id into the temporary home and returns the
// local Session, which later checks use for its ID and UpdatedAt.
store::sessions::Session saved(const std::string& title, const std::string& provider) {
  store::sessions::Session s;
  s.Title = title;
  s.ProviderID = provider;
  s.ModelID = "m-" + provider;
  s.Messages = {providers::ChatMessage{"user", "hi"}};
  // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning void;
  // a falsy Error means the save succeeded.
  EXPECT_FALSE(store::sessions::Save(s));
  return s;
}

// A fresh TempHome for every test, so session and service files written by one test are not seen
// by the next.
class ServicePicker : public ::testing::Test {
 protected:
  zelvik::testing::TempHome home;
};

TEST_F(ServicePicker, ProvidersAreListedAndEnterSelectsTheHighlightedOne) {
  // With groq hidden, the list has two rows: nvidia at 0 and omniroute at 1.
  Model model(registryOf({"nvidia", "groq", "omniroute"}), 120, 40);
  ui::Headless h(model);
  // groq is a hidden beta provider: left out until Ctrl+E.
  ASSERT_EQ(model.List().size(), 2u);
  EXPECT_THAT(h.Plain(), HasSubstr("▶ Name-nvidia  [chat]"));
  EXPECT_THAT(h.Plain(), Not(HasSubstr("Name-groq")));
  EXPECT_THAT(h.Plain(), HasSubstr("Enter выбрать  Tab ↔ вкладки"));
  // The cursor does not wrap. Up on row 0 stays at 0, "j" moves to 1, and "down" on the last row
  // stays at 1.
  h.Key("up");
  EXPECT_EQ(model.Cursor(), 0);
  h.Key("j");
  h.Key("down");
  EXPECT_EQ(model.Cursor(), 1);
  // Space selects just as Enter does, emitting the id of the highlighted row.
  h.Key(" ");
  auto chosen = LastEmitted<ProviderSelectedMsg>(h);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->ProviderID, "omniroute");
}

TEST_F(ServicePicker, HiddenBetaToggleShowsBadgesAndClampsTheCursor) {
  // Registered last, groq becomes row 2 once hidden betas are shown.
  Model model(registryOf({"nvidia", "omniroute", "groq"}), 120, 40);
  ui::Headless h(model);
  // Every spelling (named, caret and padded with Shift) must switch the beta rows on. The same key
  // is sent again later in the loop to switch them off, so each iteration starts with the short
  // list.
  for (const char* toggle : {"ctrl+e", "^E", " Ctrl+Shift+E "}) {
    ui::KeyMsg key;
    key.name = toggle;
    h.Send(key);
    ASSERT_TRUE(model.ShowHiddenBeta()) << toggle;
    ASSERT_EQ(model.List().size(), 3u);
    EXPECT_THAT(h.Plain(), HasSubstr("Name-groq  [chat]  beta "));
    // Two downs from row 0 reach row 2, the beta row that will disappear.
    h.Key("down");
    h.Key("down");
    EXPECT_EQ(model.Cursor(), 2);
    // Hiding the beta rows while the cursor is on row 2 shrinks the list to two, so the cursor
    // must clamp to row 1.
    h.Send(key);
    EXPECT_FALSE(model.ShowHiddenBeta());
    EXPECT_EQ(model.List().size(), 2u);
    EXPECT_EQ(model.Cursor(), 1);  // the last row of the shorter list
    // Back to row 0, so the next spelling starts from the top.
    h.Key("up");
  }
}

TEST_F(ServicePicker, EmptyListDoesNothingOnEnter) {
  // A null registry with zero size still draws the empty-list text, and Enter emits nothing.
  Model model(nullptr, 0, 0);
  ui::Headless h(model);
  EXPECT_THAT(h.Plain(), HasSubstr("(нет доступных провайдеров)"));
  h.Key("enter");
  EXPECT_FALSE(LastEmitted<ProviderSelectedMsg>(h));
}

TEST_F(ServicePicker, TabsCycleBothWaysAndEscGoesToWelcome) {
  Model model(registryOf({"nvidia"}), 120, 40);
  ui::Headless h(model);
  // The tab order is providers, sessions, skills, cycling. Shift+Tab from providers wraps back to
  // skills, and Shift+Tab again reaches sessions.
  h.Key("shift+tab");
  EXPECT_EQ(model.ActiveTab(), tabSkills);
  EXPECT_THAT(h.Plain(), HasSubstr("SkillsMP — 900 000+ agent skills"));
  EXPECT_THAT(h.Plain(), HasSubstr("Enter — открыть Skills Marketplace"));
  // On the skills tab, Enter navigates to the skills screen instead of selecting a provider.
  h.Key("enter");
  EXPECT_EQ(LastEmitted<NavMsg>(h)->Screen, ScreenSkills);
  h.Key("shift+tab");
  EXPECT_EQ(model.ActiveTab(), tabSessions);
  h.Key("tab");
  h.Key("tab");
  EXPECT_EQ(model.ActiveTab(), tabProviders);
  h.Key("esc");
  EXPECT_EQ(LastEmitted<NavMsg>(h)->Screen, ScreenWelcome);
  // Quitting is issued as a command, so the tasks must run before Quitted reports it.
  h.Key("ctrl+c");
  h.RunTasks();
  EXPECT_TRUE(h.Quitted());
}

TEST_F(ServicePicker, SessionsLoadResumeAndDelete) {
  // Saved oldest first, so List returns third, second, first. The providers of stored sessions
  // need not be in the registry.
  saved("first", "groq");
  saved("second", "nvidia");
  auto third = saved("third", "omniroute");  // newest: listed first
  Model model(registryOf({"nvidia"}), 120, 40);
  ui::Headless h(model);
  // The sessions tab shows the loading text until the load command has run. Start issues the
  // model's start-up commands and RunTasks executes them.
  h.Key("tab");
  EXPECT_THAT(h.Plain(), HasSubstr("⏳ загружаем сессии..."));
  h.Start();
  h.RunTasks();
  ASSERT_EQ(model.Sessions().size(), 3u);
  EXPECT_THAT(h.Plain(), HasSubstr("▶ third"));
  // The second line of each row holds provider, model and the FormatSessionTime stamp.
  EXPECT_THAT(h.Plain(), HasSubstr("   omniroute · m-omniroute · " + FormatSessionTime(third.UpdatedAt)));
  EXPECT_THAT(h.Plain(), HasSubstr("Enter открыть  d удалить  r обновить  Tab ↔ вкладки"));
  h.Key("enter");
  auto resumed = LastEmitted<SessionResumedMsg>(h);
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->Session.ID, third.ID);
  EXPECT_EQ(resumed->Session.Messages.size(), 1u);

  // Deleting asks first; any key but "y" (Esc, "n", Enter, a tab switch) keeps the session.
  h.Key("down");
  h.Key("down");
  h.Key("down");
  EXPECT_EQ(model.SessionCursor(), 2);
  // Each key other than "y" must clear the pending delete without doing its own action: "tab" does
  // not switch tabs and "esc" does not navigate.
  for (const char* other : {"n", "esc", "enter", "tab"}) {
    h.Key("d");
    EXPECT_EQ(model.PendingDelete(), model.Sessions()[2].ID);
    EXPECT_THAT(h.Plain(), HasSubstr("Удалить сессию «first»? (y/n)"));
    h.Key(other);
    EXPECT_TRUE(model.PendingDelete().empty()) << other;
    ASSERT_EQ(model.Sessions().size(), 3u) << other;
    EXPECT_EQ(model.ActiveTab(), tabSessions) << other << " must only cancel";
    EXPECT_FALSE(LastEmitted<NavMsg>(h)) << other;
  }
  // Runs any queued commands to show that none of the cancelled asks removed a file.
  h.RunTasks();
  EXPECT_EQ(store::sessions::List().value().size(), 3u);
  // "y" deletes: the last of several moves the cursor up by one; the file is gone.
  h.Key("d");
  h.Key("y");
  EXPECT_EQ(model.SessionCursor(), 1);
  ASSERT_EQ(model.Sessions().size(), 2u);
  h.RunTasks();  // the file is removed by a command
  EXPECT_EQ(store::sessions::List().value().size(), 2u);
  // "delete" also asks and an upper-case "Y" also confirms. Row 1 of two goes, so the cursor drops
  // to 0, and then the final session is deleted.
  h.Key("delete");
  h.Key("Y");
  h.Key("d");
  h.Key("y");
  EXPECT_EQ(model.SessionCursor(), 0);
  EXPECT_THAT(h.Plain(), HasSubstr("Нет сохранённых сессий"));
  h.Key("d");  // nothing left: nothing asked
  EXPECT_TRUE(model.PendingDelete().empty());
  h.RunTasks();
  EXPECT_TRUE(store::sessions::List().value().empty());
}

TEST_F(ServicePicker, OutsideTextsAreDrawnCleaned) {
  auto reg = std::make_shared<providers::Registry>();
  // The custom name carries a terminal escape sequence; drawing drops it and keeps the words on
  // both sides.
  reg->RegisterCustom(std::make_shared<StubProvider>("mine", "Mine\x1b]0;pwned\x07 AI"));
  Model model(reg, 120, 40);
  ui::Headless h(model);
  EXPECT_THAT(h.Plain(), HasSubstr("Mine AI"));
  store::sessions::Session s;
  s.ID = "1";
  s.Title = "ask\x1b[2J\x1b]52;c;aGk=\x07 me";
  s.ProviderID = "groq\x1b[31m";
  s.ModelID =
      "m\xc2\x9b"
      "1";
  h.Key("tab");
  // Delivered straight to the model, so these fields never touch the store.
  h.Send(SessionsLoadedMsg{{s}, {}});
  EXPECT_THAT(h.Plain(), HasSubstr("ask me"));
  EXPECT_THAT(h.Plain(), HasSubstr("groq · m1"));
  // The raw View is checked, not Plain, so the sequences are shown to be absent from what reaches
  // the terminal.
  EXPECT_THAT(h.View(), Not(HasSubstr("\x1b[2J")));
  EXPECT_THAT(h.View(), Not(HasSubstr("\x1b]52")));
  // A 200-character run after an escape sequence checks both the cleaning and the wrapping of the
  // error line.
  h.Send(SessionsLoadedMsg{{}, Error::New("read \x1b]0;t\x07" + std::string(200, 'x'))});
  EXPECT_THAT(h.View(), Not(HasSubstr("\x1b]")));
  // The long error wraps to the width of the boxes.
  EXPECT_THAT(h.Plain(), HasSubstr("✗ read "));
  // A run of 60 x's survives on one line but 71 never does, so the error is broken somewhere
  // between those widths.
  EXPECT_THAT(h.Plain(), HasSubstr(std::string(60, 'x')));
  EXPECT_THAT(h.Plain(), Not(HasSubstr(std::string(71, 'x'))));
}

// A failed load shows the error but keeps the one session already loaded. "r" then reloads from
// the empty temporary home, which replaces it with the empty-list text.
TEST_F(ServicePicker, FailedLoadKeepsTheOldListForTheNextSuccess) {
  Model model(registryOf({"nvidia"}), 120, 40);
  ui::Headless h(model);
  h.Key("tab");
  store::sessions::Session one;
  one.ID = "1";
  one.Title = "kept";
  h.Send(SessionsLoadedMsg{{one}, {}});
  h.Send(SessionsLoadedMsg{{}, Error::New("sessions: permission denied")});
  EXPECT_THAT(h.Plain(), HasSubstr("✗ sessions: permission denied"));
  EXPECT_EQ(model.Sessions().size(), 1u);
  h.Key("r");
  EXPECT_THAT(h.Plain(), HasSubstr("⏳ загружаем сессии..."));
  h.RunTasks();  // a real (empty) load
  EXPECT_THAT(h.Plain(), HasSubstr("Нет сохранённых сессий"));
}

TEST_F(ServicePicker, LongTitlesAreCutAt46Characters) {
  Model model(registryOf({"nvidia"}), 120, 40);
  ui::Headless h(model);
  h.Key("tab");
  std::string t46, t47;
  // Each "ж" is two bytes in UTF-8, so 45 characters are 90 bytes. A 46-character title is drawn
  // whole, and a 47-character one becomes its first 45 characters plus "…".
  for (int i = 0; i < 46; ++i) t46 += "ж";
  t47 = t46 + "ы";
  store::sessions::Session a, b;
  a.ID = "1";
  a.Title = t46;
  b.ID = "2";
  b.Title = t47;
  h.Send(SessionsLoadedMsg{{a, b}, {}});
  auto plain = h.Plain();
  // The trailing space shows the 46-character title is drawn without an ellipsis.
  EXPECT_THAT(plain, HasSubstr(t46 + " "));
  EXPECT_THAT(plain, HasSubstr(t46.substr(0, 45 * 2) + "…"));
  EXPECT_THAT(plain, Not(HasSubstr(t47)));
}

TEST_F(ServicePicker, CustomServicesShowCustomOrOff) {
  auto reg = std::make_shared<providers::Registry>();
  // "mine" has no entry in the services file and is badged "custom". "paused" has an entry with
  // Enabled false and is badged "off".
  reg->RegisterCustom(std::make_shared<StubProvider>("mine", "Mine"));
  reg->RegisterCustom(std::make_shared<StubProvider>("paused", "Paused"));
  store::services::ServiceEntry entry;
  entry.ID = "paused";
  entry.Name = "Paused";
  entry.Enabled = false;
  entry.Transport.BaseURL = "https://example.test/v1";
  // The services cache is cleared before the entry is written and again at the end, so no cached
  // config crosses into other tests.
  store::services::InvalidateCache();
  ASSERT_FALSE(store::services::AddService(entry));
  Model model(reg, 120, 40);
  ui::Headless h(model);
  h.Start();
  h.RunTasks();  // services.json is read by a command, never while drawing
  auto plain = h.Plain();
  EXPECT_THAT(plain, HasSubstr("Mine  [chat]  custom "));
  EXPECT_THAT(plain, HasSubstr("Paused  [chat]  off "));
  store::services::InvalidateCache();
}

TEST(SessionTime, DayMonthHourMinute) {
  // Noon UTC on 5 March keeps the same day in every time zone but the far east; the
  // format is what matters here.
  auto t = Time(std::chrono::sys_days{std::chrono::year{2025} / 3 / 5}) + std::chrono::hours(12);
  auto text = FormatSessionTime(t);
  ASSERT_EQ(text.size(), 12u) << text;
  EXPECT_EQ(text.substr(2, 5), " Mar ");
  EXPECT_EQ(text[9], ':');
}

}  // namespace
}  // namespace zelvik::screens::servicepicker
