// The local skill store over real folders in a temporary home, and the prompt built from
// the active skills.
#include "skills/local.h"

#include <gtest/gtest.h>

#include <fstream>

#include "store/prefs/prefs.h"
#include "support/temp_home.h"

namespace zelvik::skills {
namespace {

namespace fs = std::filesystem;

class LocalStoreTest : public ::testing::Test {
 protected:
  // The same skills folder that Install and ListInstalled use, under the temporary home's data
  // folder.
  fs::path Dir() { return store::prefs::DataDir() / "skills"; }

  // A skill folder with the given files (name → content).
  void MakeSkill(const std::string& slug, const std::map<std::string, std::string>& files) {
    fs::create_directories(Dir() / slug);
    // Binary mode writes CRLF and other bytes exactly as given.
    for (const auto& [name, content] : files) std::ofstream(Dir() / slug / name, std::ios::binary) << content;
  }

  zelvik::testing::TempHome home_;
};

// A slug must be a single name. Letters, including non-ASCII ones, digits, '.', '_' and '-' pass.
// Any "..", even inside "a-..-b", is refused, as are a leading '.' or '-', separators, a
// drive-style colon, a tab, an embedded NUL and raw bytes. Every refusal has kind InvalidInput.
TEST(ValidateSlug, RefusesAnythingThatIsNotOnePlainName) {
  struct Case {
    std::string slug;
    bool ok;
  };
  const Case cases[] = {
      {"go-review", true},
      {"skill.v2_final", true},
      {"навык", true},
      {"a-..-b", false},
      {"", false},
      {".", false},
      {"..", false},
      {".hidden", false},
      {"-rf", false},
      {"a/b", false},
      {"a\\b", false},
      {"../../etc", false},
      {"C:evil", false},
      {"tab\there", false},
      {std::string("nul\0x", 5), false},
      {"\xff\xfe", false},
  };
  for (const auto& c : cases) {
    Error err = ValidateSlug(c.slug);
    EXPECT_EQ(err.ok(), c.ok) << c.slug;
    EXPECT_EQ(err.Is(ErrorKind::InvalidInput), !c.ok) << c.slug;
  }
  EXPECT_EQ(ValidateSlug("../x").Message(), "invalid skill slug \"../x\"");
}

// Takes the first line that, after leading blanks, starts with "# ", and trims the rest, including
// a trailing '\r'. Traced: "  #   Spaced Title  \r" gives "Spaced Title". "##", "#NoSpace" and a
// lone "#" are not headings.
TEST(ExtractH1, TakesTheFirstLevelOneHeading) {
  const std::pair<std::string, std::string> cases[] = {
      {"# Title\ntext", "Title"},
      {"intro\n  #   Spaced Title  \r\n# Second", "Spaced Title"},
      {"## Not this\n# This", "This"},
      {"#NoSpace\ntext", ""},
      {"", ""},
      {"#", ""},
  };
  for (const auto& [markdown, heading] : cases) EXPECT_EQ(extractH1(markdown), heading) << markdown;
}

// Listing is by slug order. The dot-prefixed half-clone folder and the plain file are skipped. The
// name comes from the first instruction file's heading, else the slug. For beta, CLAUDE.md wins
// over README.md and has no heading, so the slug is used. Active reflects the toggle in
// preferences.
TEST_F(LocalStoreTest, ListsFoldersByNameWithHeadingOrSlug) {
  MakeSkill("zeta", {{"README.md", "# Zeta Helper\n\nDoes things."}});
  MakeSkill("alpha", {{"notes.txt", "no instructions here"}});
  MakeSkill("beta", {{"CLAUDE.md", "no heading"}, {"README.md", "# From Readme"}});
  MakeSkill(".install-gamma-1", {{"README.md", "# Half cloned"}});
  std::ofstream(Dir() / "stray-file") << "ignored";
  store::prefs::ToggleSkill("zeta");

  auto listed = ListInstalled();
  ASSERT_TRUE(listed.ok()) << listed.error().Message();
  ASSERT_EQ(listed.value().size(), 3u);
  EXPECT_EQ(listed.value()[0].Slug, "alpha");
  EXPECT_EQ(listed.value()[0].Name, "alpha");
  EXPECT_FALSE(listed.value()[0].Active);
  EXPECT_EQ(listed.value()[1].Slug, "beta");
  EXPECT_EQ(listed.value()[1].Name, "beta");  // CLAUDE.md comes first and has no heading
  EXPECT_EQ(listed.value()[2].Slug, "zeta");
  EXPECT_EQ(listed.value()[2].Name, "Zeta Helper");
  EXPECT_TRUE(listed.value()[2].Active);
  EXPECT_EQ(fs::path(listed.value()[2].Dir), Dir() / "zeta");
}

// Listing an absent store creates the folder and returns an empty list, not an error.
TEST_F(LocalStoreTest, AnEmptyStoreListsNothingAndCreatesTheFolder) {
  auto listed = ListInstalled();
  ASSERT_TRUE(listed.ok()) << listed.error().Message();
  EXPECT_TRUE(listed.value().empty());
  EXPECT_TRUE(fs::is_directory(Dir()));
}

// A file occupying the folder's path makes creation fail, reported with the "create skills dir: "
// prefix.
TEST_F(LocalStoreTest, AFolderThatCannotBeMadeIsReported) {
  fs::create_directories(store::prefs::DataDir());
  std::ofstream(Dir()) << "a file where the folder should be";
  auto listed = ListInstalled();
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().Message().rfind("create skills dir: ", 0), 0u) << listed.error().Message();
}

// AGENTS.md is chosen over README.md and instructions.md here. With no instruction file, the error
// names the skill's full path. A slug that climbs out fails validation before any read.
TEST_F(LocalStoreTest, InstructionsComeFromTheFirstFileInOrder) {
  MakeSkill("s", {{"README.md", "readme"}, {"AGENTS.md", "agents"}, {"instructions.md", "lower"}});
  auto text = ReadSkillInstructions("s");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(), "agents");

  MakeSkill("empty", {});
  auto missing = ReadSkillInstructions("empty");
  EXPECT_EQ(missing.error().Message(), "no instruction file found in " + (Dir() / "empty").string());
  EXPECT_TRUE(ReadSkillInstructions("../empty").error().Is(ErrorKind::InvalidInput));
}

// True only for an existing directory with a valid slug. ".." would resolve to the data folder,
// which is a directory, so validation is what keeps it out.
TEST_F(LocalStoreTest, IsInstalledOnlyForFoldersWithValidSlugs) {
  MakeSkill("real", {});
  std::ofstream(Dir() / "file") << "x";
  EXPECT_TRUE(IsInstalled("real"));
  EXPECT_FALSE(IsInstalled("file"));
  EXPECT_FALSE(IsInstalled("absent"));
  EXPECT_FALSE(IsInstalled(".."));  // the data folder itself is a directory
}

// With nothing active the prompt is empty. Active skills without an instruction file, or with only
// whitespace, add no section, and inactive ones are never read. Sections are trimmed and joined by
// "\n\n---\n\n". Writer comes before coder, so the order follows activation, not the alphabet.
TEST_F(LocalStoreTest, PromptHoldsOneSectionPerActiveSkillWithInstructions) {
  EXPECT_EQ(BuildSkillsPrompt(), "");
  MakeSkill("writer", {{"README.md", "\n  # Writer\nWrite well.  \n\n"}});
  MakeSkill("bare", {});
  MakeSkill("blank", {{"CLAUDE.md", " \n\t\n"}});
  MakeSkill("coder", {{"CLAUDE.md", "Code well."}});
  MakeSkill("inactive", {{"CLAUDE.md", "Never shown."}});
  for (const char* slug : {"writer", "bare", "blank"}) store::prefs::ToggleSkill(slug);
  // Traced: "\n  # Writer\nWrite well.  \n\n" is trimmed at both ends to "# Writer\nWrite well.".
  EXPECT_EQ(BuildSkillsPrompt(), "## Active Skills\n\n# Skill: writer\n\n# Writer\nWrite well.");

  store::prefs::ToggleSkill("coder");
  store::prefs::ToggleSkill("../../outside");  // a hand-edited slug is never read
  EXPECT_EQ(BuildSkillsPrompt(),
            "## Active Skills\n\n# Skill: writer\n\n# Writer\nWrite well.\n\n---\n\n# Skill: coder\n\nCode well.");
}

// A skill from someone else's repository must not carry our own files (or an endless
// device) to the service: links are skipped, the next real file is used, and a file
// above the cap is not read.
TEST_F(LocalStoreTest, InstructionsAreOnlyRegularFilesInsideTheSkill) {
  // Symlinked instruction files, including one to /dev/zero, are skipped and the next regular file
  // is used. Only links, or a linked skill folder, give NotFound.
  const fs::path secret = home_.root() / "secret.txt";
  std::ofstream(secret) << "private key material";
  MakeSkill("linked", {{"README.md", "real readme"}});
  fs::create_symlink(secret, Dir() / "linked" / "CLAUDE.md");
  fs::create_symlink("/dev/zero", Dir() / "linked" / "AGENTS.md");
  auto linked = ReadSkillInstructions("linked");
  ASSERT_TRUE(linked.ok()) << linked.error().Message();
  EXPECT_EQ(linked.value(), "real readme");

  MakeSkill("onlylinks", {});
  fs::create_symlink(secret, Dir() / "onlylinks" / "README.md");
  EXPECT_TRUE(ReadSkillInstructions("onlylinks").error().Is(ErrorKind::NotFound));

  // The whole skill folder as a link to elsewhere.
  fs::create_directories(home_.root() / "elsewhere");
  std::ofstream(home_.root() / "elsewhere" / "README.md") << "outside text";
  fs::create_directory_symlink(home_.root() / "elsewhere", Dir() / "dirlink");
  EXPECT_TRUE(ReadSkillInstructions("dirlink").error().Is(ErrorKind::NotFound));

  // One byte over kMaxInstructionBytes is enough for CLAUDE.md to be passed over in favour of
  // README.md.
  MakeSkill("huge", {{"CLAUDE.md", std::string(kMaxInstructionBytes + 1, 'x')}, {"README.md", "small"}});
  auto huge = ReadSkillInstructions("huge");
  ASSERT_TRUE(huge.ok());
  EXPECT_EQ(huge.value(), "small");

  // Skills that yield NotFound add no section, so only "real readme" reaches the prompt.
  for (const char* slug : {"linked", "onlylinks", "dirlink"}) store::prefs::ToggleSkill(slug);
  const std::string prompt = BuildSkillsPrompt();
  EXPECT_EQ(prompt.find("private key material"), std::string::npos);
  EXPECT_EQ(prompt.find("outside text"), std::string::npos);
  EXPECT_NE(prompt.find("real readme"), std::string::npos);
}

}  // namespace
}  // namespace zelvik::skills
