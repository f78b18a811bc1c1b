// The whole program in a real terminal (tmux): splash, welcome menu, a screen and back,
// quitting, and the terminal left as it was.
#include <gtest/gtest.h>

#include "support/temp_home.h"
#include "support/tmux.h"

namespace zelvik {
namespace {

using zelvik::testing::TmuxSession;

TEST(EndToEnd, SplashWelcomeScreenBackAndQuit) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  zelvik::testing::TempHome home;
  // A 120-by-40 session with its own home and config folders. The npm registry address is a closed
  // loopback port, so nothing goes out at start-up.
  TmuxSession tmux(std::string(ZELVIK_BINARY), 120, 40,
                   {{"HOME", home.root().string()},
                    {"XDG_CONFIG_HOME", home.configHome().string()},
                    {"ZELVIK_NPM_REGISTRY_URL", "http://127.0.0.1:1"}});
  std::string screen;
  // The splash text must appear first and then give way to the menu.
  ASSERT_TRUE(tmux.WaitFor("Загрузка…", std::chrono::seconds(10), &screen)) << screen;
  ASSERT_TRUE(tmux.WaitFor("Новый чат", std::chrono::seconds(10), &screen)) << screen;
  EXPECT_NE(screen.find("[Dark]"), std::string::npos);
  // Once the menu is drawn, no text of the splash may remain.
  EXPECT_EQ(screen.find("Загрузка…"), std::string::npos) << "no leftovers of the splash";

  // Two moves down from the top entry and Enter open Settings, which must replace the menu
  // entirely.
  tmux.SendKeys({"j", "j", "Enter"});
  ASSERT_TRUE(tmux.WaitFor("Settings", std::chrono::seconds(5), &screen)) << screen;
  EXPECT_EQ(screen.find("Новый чат"), std::string::npos);
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(tmux.WaitFor("Новый чат", std::chrono::seconds(5), &screen)) << screen;
  // Back from Settings, the marker must sit on the first entry again, not on the entry that was
  // chosen.
  EXPECT_NE(screen.find("❯ ✦  Новый чат"), std::string::npos) << "a fresh menu starts at the top " << screen;

  tmux.SendKeys({"q"});
  // q quits from the menu, and the exit status must be 0.
  ASSERT_TRUE(tmux.WaitFor("EXIT=0", std::chrono::seconds(5), &screen)) << screen;
  // Back on the normal screen: the menu is gone.
  EXPECT_EQ(screen.find("Новый чат"), std::string::npos) << screen;
}

TEST(EndToEnd, CtrlCQuitsFromTheServicePicker) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  zelvik::testing::TempHome home;
  TmuxSession tmux(std::string(ZELVIK_BINARY), 100, 30,
                   {{"HOME", home.root().string()},
                    {"XDG_CONFIG_HOME", home.configHome().string()},
                    {"ZELVIK_NPM_REGISTRY_URL", "http://127.0.0.1:1"}});
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor("Новый чат", std::chrono::seconds(10), &screen)) << screen;
  // Enter on the first entry opens the service picker; Ctrl+C there must also end the program with
  // status 0.
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("▶ Провайдеры", std::chrono::seconds(5), &screen)) << screen;
  tmux.SendKeys({"C-c"});
  ASSERT_TRUE(tmux.WaitFor("EXIT=0", std::chrono::seconds(5), &screen)) << screen;
}

}  // namespace
}  // namespace zelvik
