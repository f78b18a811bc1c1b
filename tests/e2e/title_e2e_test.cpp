// The window title in a real terminal (tmux): set while the program runs, the terminal's own
// title back afterwards.
#include <gtest/gtest.h>

#include <thread>

#include "support/temp_home.h"
#include "support/tmux.h"

namespace zelvik {
namespace {

using zelvik::testing::TmuxSession;

// Polls the pane title until it is `want`; returns the last one seen.
std::string waitForTitle(const TmuxSession& tmux, const std::string& want) {
  std::string title;
  for (int i = 0; i < 100; ++i) {
    title = tmux.PaneTitle();
    if (title == want) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return title;
}

TEST(EndToEnd, TheWindowTitleIsRestoredAtExit) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  zelvik::testing::TempHome home;
  const std::vector<std::pair<std::string, std::string>> env = {{"HOME", home.root().string()},
                                                                {"XDG_CONFIG_HOME", home.configHome().string()},
                                                                {"ZELVIK_NPM_REGISTRY_URL", "http://127.0.0.1:1"}};
  const std::string before = "printf '\\033]0;my shell\\007'; ";

  // A console command.
  {
    TmuxSession tmux(before + std::string(ZELVIK_BINARY) + " version", 80, 24, env);
    std::string screen;
    ASSERT_TRUE(tmux.WaitFor("EXIT=0", std::chrono::seconds(10), &screen)) << screen;
    EXPECT_NE(screen.find("zelvik version"), std::string::npos) << screen;
    EXPECT_EQ(waitForTitle(tmux, "my shell"), "my shell");
  }
  // The interface: its title while it runs, the shell's after it ends.
  {
    TmuxSession tmux(before + std::string(ZELVIK_BINARY), 80, 24, env);
    std::string screen;
    ASSERT_TRUE(tmux.WaitFor("Новый чат", std::chrono::seconds(10), &screen)) << screen;
    EXPECT_EQ(waitForTitle(tmux, "738 ZLV by KORWEN"), "738 ZLV by KORWEN");
    tmux.SendKeys({"q"});
    ASSERT_TRUE(tmux.WaitFor("EXIT=0", std::chrono::seconds(5), &screen)) << screen;
    EXPECT_EQ(waitForTitle(tmux, "my shell"), "my shell");
  }
}

}  // namespace
}  // namespace zelvik
