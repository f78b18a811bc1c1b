// Where the data, services and documents folders are, driven by the environment.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/folders.h"
#include "support/temp_home.h"

namespace zelvik::platform {
namespace {

using zelvik::testing::TempHome;

TEST(Folders, AppDataWinsForDataAndServices) {
  // With AppData set, DataDir nests korwen/zelvik under Roaming, while ServicesDir uses zelvik
  // alone.
  TempHome home(/*useAppData=*/true);
  const auto appData = home.root() / "AppData" / "Roaming";
  EXPECT_EQ(DataDir(), appData / "korwen" / "zelvik");
  EXPECT_EQ(ServicesDir(), appData / "zelvik");
}

TEST(Folders, WithoutAppDataTheXDGConfigFolderIsUsed) {
  TempHome home;
  EXPECT_EQ(DataDir(), home.configHome() / "korwen" / "zelvik");
  EXPECT_EQ(ServicesDir(), home.configHome() / "zelvik");

  // Unset or relative XDG_CONFIG_HOME falls back to ~/.config.
  home.env().Set("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(DataDir(), home.root() / ".config" / "korwen" / "zelvik");
  home.env().Set("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(ServicesDir(), home.root() / ".config" / "zelvik");
}

TEST(Folders, HomeFallsBackToThePasswordDatabase) {
  TempHome home;
  EXPECT_EQ(HomeDir(), home.root());
  // Without HOME the home folder comes from the account database, so it is absolute and is not the
  // temp root.
  home.env().Set("HOME", std::nullopt);
  const auto fallback = HomeDir();
  EXPECT_FALSE(fallback.empty());
  EXPECT_TRUE(fallback.is_absolute());
  EXPECT_NE(fallback, home.root());
}

TEST(Folders, DocumentsFollowUserDirs) {
  TempHome home;
  // With no user-dirs.dirs file, Documents under home is the default.
  EXPECT_EQ(DocumentsDir(), home.root() / "Documents");

  struct Case {
    std::string line;
    std::filesystem::path expected;
  };
  // Each case line follows a comment and a desktop entry. $HOME is expanded, leading blanks are
  // allowed and an absolute path is kept, while "$HOME/" (home itself), a relative path and a
  // commented line all fall back to the default.
  const std::vector<Case> cases = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Документы\"", home.root() / "Документы"},
      {"  XDG_DOCUMENTS_DIR=\"/srv/docs\"", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"", home.root() / "Documents"},  // switched off
      {"XDG_DOCUMENTS_DIR=\"relative\"", home.root() / "Documents"},
      {"# XDG_DOCUMENTS_DIR=\"/commented\"", home.root() / "Documents"},
  };
  // The config folder must exist before the file can be written. Each case truncates and rewrites
  // it.
  std::filesystem::create_directories(home.configHome());
  for (const auto& c : cases) {
    std::ofstream(home.configHome() / "user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        << c.line << "\n";
    EXPECT_EQ(DocumentsDir(), c.expected) << c.line;
  }
  // The desktop is read from the same file by its own key.
  std::ofstream(home.configHome() / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n";
  EXPECT_EQ(DesktopDir(), home.root() / "Рабочий стол");
  // With no documents key left in the file, DocumentsDir falls back to the default.
  EXPECT_EQ(DocumentsDir(), home.root() / "Documents");
}

}  // namespace
}  // namespace zelvik::platform
