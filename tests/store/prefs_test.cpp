// Preferences: one JSON file, read-change-write under a lock, corrupt files kept aside.
#include "store/prefs/prefs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/atomic_file.h"
#include "support/temp_home.h"

namespace zelvik::store::prefs {
namespace {

namespace fs = std::filesystem;
using zelvik::testing::TempHome;

// Returns only the content; if the read fails, the comparisons that use it are what catch it.
std::string Read(const fs::path& path) { return platform::ReadFile(path).value; }

// Writes raw text without going through prefs, so tests can plant broken or oddly typed files. The
// folder is created here because readers never create it.
void Write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << content;
}

// Picks out files whose names contain ".corrupt-", the mark given to prefs files that were set
// aside.
std::vector<fs::path> SetAsideFiles(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().find(".corrupt-") != std::string::npos) found.push_back(entry.path());
  }
  return found;
}

TEST(Prefs, NoFileMeansDefaultsAndTheFirstToggleCreatesIt) {
  TempHome home;
  const fs::path dir = home.configHome() / "korwen" / "zelvik";
  EXPECT_EQ(DataDir(), dir);
  EXPECT_EQ(GetTheme(), "");
  EXPECT_FALSE(IsSkillActive("pdf"));
  EXPECT_TRUE(GetPrompts().empty());
  // Every getter above falls back to its default on a missing file and leaves the disk untouched.
  EXPECT_FALSE(fs::exists(dir)) << "readers create nothing";

  EXPECT_TRUE(ToggleSkill("pdf").value);
  // Only members that are set are written, so the file holds just the skill list: the theme was
  // never set.
  EXPECT_EQ(Read(dir / "prefs.json"), "{\n  \"active_skills\": [\n    \"pdf\"\n  ]\n}\n");
  // The first save creates the folder as owner-only (0700) and the file as owner read-write
  // (0600).
  EXPECT_EQ(zelvik::testing::FileMode(dir), 0700u);
  EXPECT_EQ(zelvik::testing::FileMode(dir / "prefs.json"), 0600u);
  EXPECT_TRUE(IsSkillActive("pdf"));
  // Skill names are compared case-sensitively.
  EXPECT_FALSE(IsSkillActive("PDF"));
}

TEST(Prefs, AppDataDecidesTheFolder) {
  // With useAppData set, the data folder moves under AppData/Roaming instead of the config home.
  TempHome home(/*useAppData=*/true);
  SetTheme("nord");
  EXPECT_TRUE(fs::exists(home.root() / "AppData" / "Roaming" / "korwen" / "zelvik" / "prefs.json"));
  EXPECT_EQ(GetTheme(), "nord");
}

TEST(Prefs, ToggleTwiceLeavesTheListOut) {
  TempHome home;
  SetTheme("dark");
  EXPECT_TRUE(ToggleSkill("pdf").value);
  EXPECT_FALSE(ToggleSkill("pdf").value);
  // Once the second toggle empties the skill list, the active_skills member is dropped from the
  // file rather than written as an empty array.
  EXPECT_EQ(Read(DataDir() / "prefs.json"), "{\n  \"theme\": \"dark\"\n}\n");
}

TEST(Prefs, ToggleRemovesEveryCopyAndAppendsAtTheEnd) {
  TempHome home;
  // The planted list holds "a" twice. Toggling "a" removes both copies and returns false, meaning
  // the skill is now off.
  Write(DataDir() / "prefs.json", R"({"active_skills": ["a", "b", "a"]})");
  EXPECT_FALSE(ToggleSkill("a").value);
  EXPECT_EQ(GetActiveSkills(), std::vector<std::string>{"b"});
  // Activated skills are appended at the end, so the list follows the order of activation, not
  // name order: b, then c, then a.
  EXPECT_TRUE(ToggleSkill("c").value);
  EXPECT_TRUE(ToggleSkill("a").value);
  EXPECT_EQ(GetActiveSkills(), (std::vector<std::string>{"b", "c", "a"}));
}

TEST(Prefs, FileLayoutAndMapsInKeyOrder) {
  TempHome home;
  ToggleSkill("z-skill");
  SetPrompt("zeta", "Z <tag> & more");
  SetPrompt("alpha", "A");
  SetLastModel("groq", "llama");
  SetLastModel("cerebras", "qwen");
  SetTheme("dracula");
  EXPECT_EQ(Read(DataDir() / "prefs.json"),
            "{\n"
            "  \"theme\": \"dracula\",\n"
            "  \"last_models\": {\n    \"cerebras\": \"qwen\",\n    \"groq\": \"llama\"\n  },\n"
            "  \"prompts\": {\n    \"alpha\": \"A\",\n    \"zeta\": \"Z \\u003ctag\\u003e \\u0026 more\"\n  },\n"
            "  \"active_skills\": [\n    \"z-skill\"\n  ]\n"
            "}\n");
  EXPECT_EQ(GetLastModel("groq"), "llama");
  EXPECT_EQ(GetPrompt("zeta"), "Z <tag> & more");
}

TEST(Prefs, PromptsAddReplaceDelete) {
  TempHome home;
  EXPECT_FALSE(GetPrompt("coder").has_value());
  SetPrompt("coder", "v1");
  SetPrompt("coder", "v2");
  SetPrompt("writer", "w");
  EXPECT_EQ(GetPrompt("coder"), "v2");
  // Deleting a prompt that does not exist is not an error and leaves both prompts in place.
  DeletePrompt("absent");
  EXPECT_EQ(GetPrompts().size(), 2u);
  DeletePrompt("coder");
  EXPECT_EQ(GetPrompts(), (std::map<std::string, std::string>{{"writer", "w"}}));
}

TEST(Prefs, MemberOfWrongTypeIsEmptyOthersKept) {
  TempHome home;
  // Each member is checked on its own. A numeric theme reads as empty, the non-string prompt is
  // dropped while "p" survives, and a non-array skill list reads as empty.
  Write(DataDir() / "prefs.json",
        R"({"theme": 42, "prompts": {"p": "text", "bad": 1}, "active_skills": "not a list"})");
  EXPECT_EQ(GetTheme(), "");
  EXPECT_EQ(GetPrompt("p"), "text");
  EXPECT_FALSE(GetPrompt("bad").has_value());
  EXPECT_TRUE(GetActiveSkills().empty());
}

TEST(Prefs, CorruptFileIsSetAsideBeforeTheNextSave) {
  TempHome home;
  const fs::path path = DataDir() / "prefs.json";
  Write(path, "{\"theme\": \"nord\", oops");
  // A file that does not parse reads as defaults, just like a missing file.
  EXPECT_EQ(GetTheme(), "");
  EXPECT_TRUE(SetAsideFiles(DataDir()).empty()) << "reading alone keeps the file where it is";

  // The next save sets the corrupt file aside under a ".corrupt-" name with its bytes intact, then
  // writes a fresh file.
  SetTheme("dark");
  EXPECT_EQ(GetTheme(), "dark");
  const auto aside = SetAsideFiles(DataDir());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(Read(aside[0]), "{\"theme\": \"nord\", oops");

  // A file that is valid again is not moved.
  SetTheme("light");
  EXPECT_EQ(SetAsideFiles(DataDir()).size(), 1u);
}

TEST(Prefs, ConcurrentSettersLoseNothing) {
  TempHome home;
  constexpr int kThreads = 8;
  constexpr int kEach = 15;
  // 8 threads times 15 iterations, all with distinct names, should give 120 prompts and 120
  // skills. A read-change-write without the lock would lose updates and show a smaller count.
  zelvik::testing::RunInThreads(kThreads, [](int t) {
    for (int i = 0; i < kEach; ++i) {
      SetPrompt("p" + std::to_string(t) + "-" + std::to_string(i), "text");
      ToggleSkill("s" + std::to_string(t) + "-" + std::to_string(i));
    }
  });
  EXPECT_EQ(GetPrompts().size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(GetActiveSkills().size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace zelvik::store::prefs
