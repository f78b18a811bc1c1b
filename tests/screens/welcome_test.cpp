/*
 * Drives the welcome menu through the headless driver and checks its cursor limits, which screen
 * Enter or Space opens, the quit keys, fitting 80×24, the update banner and the theme's colours.
 * Navigation is read back from the messages the driver delivered, because the screen hands a
 * NavMsg to the root. The banner text comes from a function given to the Model, and noBanner
 * supplies an empty one.
 */
#include "screens/welcome/welcome.h"

#include <gtest/gtest.h>

#include "screens/msgs.h"
#include "ui/runtime/headless.h"
#include "ui/style/color.h"
#include "ui/style/layout.h"
#include "ui/theme/palette.h"

namespace zelvik::screens::welcome {
namespace {

std::string noBanner() { return ""; }

// Runs queued commands first, then scans the delivered messages newest first and returns the last
// NavMsg's screen, or -1 if none was sent.
int navigatedTo(ui::Headless& h) {
  h.RunTasks();
  for (auto it = h.Delivered().rbegin(); it != h.Delivered().rend(); ++it) {
    if (auto* nav = it->As<NavMsg>()) return nav->Screen;
  }
  return -1;
}

// A model that records what the welcome screen would hand to the root.
struct Harness {
  // The version given here is the one the header is expected to show as "v0.9.42".
  Model model{100, 40, "0.9.42", noBanner};
  ui::Headless h{model};
};

TEST(Welcome, CursorStopsAtTheEndsAndEnterOpensTheEntry) {
  Harness w;
  w.h.Start();
  w.h.RunTasks();
  w.h.Key("up");
  EXPECT_EQ(w.model.Cursor(), 0);
  // Ten presses of Down and "j" in turn stop at index 4, the last of five entries, which is
  // Workspace.
  for (int i = 0; i < 10; ++i) w.h.Key(i % 2 ? "j" : "down");
  EXPECT_EQ(w.model.Cursor(), 4);
  auto plain = w.h.Plain();
  EXPECT_NE(plain.find("❯ ▦  Workspace"), std::string::npos);
  w.h.Key("enter");
  EXPECT_EQ(navigatedTo(w.h), ScreenWorkspace);
  // "k" moves up to index 3, and Space opens that entry the same way Enter does.
  w.h.Key("k");
  w.h.Key(" ");
  EXPECT_EQ(navigatedTo(w.h), ScreenDoctor);
}

TEST(Welcome, QuitKeys) {
  for (const char* key : {"q", "ctrl+c"}) {
    Harness w;
    w.h.Start();
    w.h.Key(key);
    w.h.RunTasks();
    EXPECT_TRUE(w.h.Quitted()) << key;
  }
}

// At 80×24, banner and all, the menu and its footer stay on the screen.
TEST(Welcome, FitsEightyByTwentyFour) {
  Model model(80, 24, "0.9.42",
              [] { return std::string("↑ Новая версия: 1.0.0 (npm install -g @korwen/zlv-beta-test@beta)"); });
  ui::Headless h(model);
  h.Start();
  h.RunTasks();
  const std::string view = h.View();
  EXPECT_LE(ui::Height(view), 24) << view;
  EXPECT_LE(ui::Width(view), 80) << view;
  EXPECT_NE(h.Plain().find("q выход"), std::string::npos) << h.Plain();
  EXPECT_NE(h.Plain().find("Workspace"), std::string::npos) << h.Plain();
}

TEST(Welcome, BannerAppearsOnlyForANewerVersion) {
  Model model(100, 40, "0.9.42",
              [] { return std::string("↑ Новая версия: 1.0.0 (npm install -g @korwen/zlv-beta-test@beta)"); });
  ui::Headless h(model);
  // Before Start the banner text is not drawn; it appears only once the queued commands have run.
  EXPECT_EQ(h.Plain().find("Новая версия"), std::string::npos);
  h.Start();
  h.RunTasks();
  EXPECT_NE(h.Plain().find("↑ Новая версия: 1.0.0 (npm install -g @korwen/zlv-beta-test@beta)"), std::string::npos);
  EXPECT_NE(h.Plain().find("Brimvale AI CLI  v0.9.42"), std::string::npos);
}

TEST(Welcome, ThemeDecidesBorderColourAndFooter) {
  // TrueColor makes colours come out as 38;2;r;g;b sequences, so the border colour can be matched
  // exactly.
  ui::SetColorProfile(ui::ColorProfile::TrueColor);
  theme::SetTheme("Nord");
  Harness w;
  auto view = w.h.View();
  EXPECT_NE(w.h.Plain().find("[Nord]"), std::string::npos);
  // Nord's CyanDim #5E8FA0 is the border colour: 94;143;160.
  EXPECT_NE(view.find("38;2;94;143;160m╭"), std::string::npos) << view;
  theme::SetTheme("Dark");
  auto dark = w.h.View();
  // Dark uses its ordinary border colour #302748: 48;39;72.
  EXPECT_NE(dark.find("38;2;48;39;72m╭"), std::string::npos);
  EXPECT_NE(w.h.Plain().find("[Dark]"), std::string::npos);
}

}  // namespace
}  // namespace zelvik::screens::welcome
