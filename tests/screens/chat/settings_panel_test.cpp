// The chat settings panel: the list and its keys, the prompt editor, the search for prompt
// files in a temporary home, loading a file from the list or by path, and the views.
#include "screens/chat/settings_panel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_home.h"
#include "ui/runtime/headless.h"
#include "ui/style/color.h"
#include "ui/style/layout.h"
#include "ui/style/width.h"

namespace zelvik::screens::chat {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Parents are created first, and binary mode keeps the bytes exact, which the size and character
// counts below rely on.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Runs the background tasks a command holds (ticks are left alone) and hands their
// messages back to the panel.
void RunTasks(SettingsPanel& panel, const ui::Cmd& cmd) {
  // Tasks run at once on this thread and their message goes straight back into Update. Batches and
  // sequences are recursed into, so a nested search still finishes before the next key is pressed.
  if (cmd.GetKind() == ui::Cmd::Kind::Task) {
    panel.Update(cmd.RunTask());
  } else if (cmd.GetKind() == ui::Cmd::Kind::Batch || cmd.GetKind() == ui::Cmd::Kind::Sequence) {
    for (const auto& child : cmd.Children()) RunTasks(panel, child);
  }
}

// Any close request the panel returns is ignored here; tests that check closing call HandleKey
// themselves.
void Press(SettingsPanel& panel, std::string_view key) { RunTasks(panel, panel.HandleKey(ui::MakeKey(key)).cmd); }

void Type(SettingsPanel& panel, std::string_view text) {
  // Each byte is sent as its own key, which is enough for the ASCII text typed in these tests.
  for (char c : text) Press(panel, std::string(1, c));
}

// The relative paths come in the panel's own order, so comparisons also check the sorting.
std::vector<std::string> Shown(const SettingsPanel& panel) {
  std::vector<std::string> out;
  for (const auto& f : panel.PromptFiles()) out.push_back(f.RelPath);
  return out;
}

class SettingsPanelTest : public ::testing::Test {
 protected:
  // A fixed colour profile keeps the styled output from depending on the terminal the tests run
  // in.
  void SetUp() override { ui::SetColorProfile(ui::ColorProfile::TrueColor); }

  SettingsPanel Make(const fs::path& cwd) {
    SettingsPanel p(perms, true);
    // The search starts from the given folder instead of the process's current one.
    p.workingFolder = [cwd]() -> std::optional<fs::path> { return cwd; };
    return p;
  }

  testing::TempHome home;
  std::shared_ptr<tools::PermissionManager> perms = std::make_shared<tools::PermissionManager>();
};

TEST_F(SettingsPanelTest, ListKeysMoveToggleAndClose) {
  // The list has five rows: Up at the top stays at 0, and six Downs stop at 4.
  SettingsPanel p = Make(home.root());
  Press(p, "up");
  EXPECT_EQ(p.Cursor(), 0);
  for (int i = 0; i < 6; ++i) Press(p, "down");
  EXPECT_EQ(p.Cursor(), 4);
  for (int i = 0; i < 4; ++i) Press(p, "up");
  // After four Ups the cursor is back on row 0, where Enter turns tools off.
  Press(p, "enter");
  EXPECT_FALSE(p.ToolsEnabled);
  Press(p, "down");
  Press(p, "enter");
  // Row 1 switches the manager passed into the constructor, not a copy.
  EXPECT_TRUE(perms->AutoApprove.load()) << "the chat's own manager is switched";
  Press(p, "j");  // letters do nothing on the list
  EXPECT_EQ(p.Cursor(), 1);
  // Enter on the list toggles or opens, but never asks to close; Esc does.
  EXPECT_FALSE(p.HandleKey(ui::MakeKey("enter")).close);
  EXPECT_TRUE(p.HandleKey(ui::MakeKey("esc")).close);

  auto items = p.toggleItems();
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].label + "=" + items[0].value, "Tools=off");
  EXPECT_EQ(items[1].label + "=" + items[1].value, "Auto-approve=off");
  EXPECT_EQ(items[2].label + "=" + items[2].value, "System prompt=(empty)");
  EXPECT_EQ(items[3].label + "=" + items[3].value, "System prompt file=(none)");
  EXPECT_EQ(items[4].label + "=" + items[4].value, "Denied tools=(none)");
}

TEST_F(SettingsPanelTest, PromptEditorSavesOnEnterAndKeepsOnEsc) {
  SettingsPanel p = Make(home.root());
  // Row 2 is the system prompt. Enter opens the editor, Enter in it saves, and Esc in it drops the
  // edit.
  Press(p, "down");
  Press(p, "down");
  Press(p, "enter");
  ASSERT_TRUE(p.EditingPrompt());
  EXPECT_THAT(ui::StripAnsi(p.View(100, 30)), HasSubstr("System prompt:"));
  Type(p, "be brief");
  Press(p, "enter");
  EXPECT_FALSE(p.EditingPrompt());
  EXPECT_EQ(p.SystemPrompt, "be brief");
  // Once set, the row shows "set" instead of the prompt text, with padding that lines up the
  // values.
  EXPECT_THAT(ui::StripAnsi(p.View(100, 30)), HasSubstr("System prompt" + std::string(23, ' ') + " set"));

  Press(p, "enter");
  Type(p, " and kind");
  Press(p, "esc");
  EXPECT_EQ(p.SystemPrompt, "be brief");
  Press(p, "esc");
  EXPECT_FALSE(p.HandleKey(ui::MakeKey("enter")).close) << "the editor is open again, Esc closes only it";
  // Ctrl+U empties the reopened editor, and saving an empty prompt shows "(empty)".
  Press(p, "ctrl+u");
  Press(p, "enter");
  EXPECT_EQ(p.SystemPrompt, "");
  EXPECT_THAT(ui::StripAnsi(p.View(100, 30)), HasSubstr("(empty)"));
}

// Matching ignores extension case (a.MD) and takes only .md, .txt and .prompt. Subfolders are
// searched, but .git, node_modules, dist and vendor are skipped, and Desktop and Documents are
// searched besides the working folder.
TEST_F(SettingsPanelTest, SearchFindsPromptFilesAndSkipsHiddenAndVendoredFolders) {
  const fs::path proj = home.root() / "proj";
  Write(proj / "a.MD", "# Alpha prompt\n");
  Write(proj / "b.prompt", "bravo");
  Write(proj / "c.js", "ignored");
  Write(proj / "notes", "no extension");
  Write(proj / "sub" / "d.txt", std::string(2048, 'd'));
  for (const char* hidden : {".git", "node_modules", "dist", "vendor"}) Write(proj / hidden / "x.md", "hidden");
  Write(home.root() / "Desktop" / "desk.md", "desk");
  Write(home.root() / "Documents" / "doc.txt", "doc");

  SettingsPanel p = Make(proj);
  p.RefreshPromptFileList();
  // Paths are shown under each root's folder name and sorted together, so Desktop comes before
  // proj even though proj is searched first.
  EXPECT_THAT(Shown(p),
              ElementsAre("Desktop/desk.md", "Documents/doc.txt", "proj/a.MD", "proj/b.prompt", "proj/sub/d.txt"));
  EXPECT_EQ(p.PromptRoot(),
            proj.string() + "; " + (home.root() / "Desktop").string() + "; " + (home.root() / "Documents").string());
  EXPECT_EQ(p.PromptStatus(), "");
  // Index 4 is sub/d.txt, the 2048-byte file.
  EXPECT_EQ(p.PromptFiles()[4].Size, 2048);
  EXPECT_EQ(p.PromptFiles()[2].AbsPath, (proj / "a.MD").string());

  // The working folder being Documents itself: searched once, shown under its own name.
  SettingsPanel docs = Make(home.root() / "Documents");
  docs.RefreshPromptFileList();
  EXPECT_THAT(Shown(docs), ElementsAre("Desktop/desk.md", "Documents/doc.txt"));

  // A single search folder is shown in full.
  fs::remove_all(home.root() / "Desktop");
  docs.RefreshPromptFileList();
  EXPECT_THAT(Shown(docs), ElementsAre((home.root() / "Documents" / "doc.txt").generic_string()));
}

TEST_F(SettingsPanelTest, DesktopAndDocumentsFollowTheUserDirsFile) {
  // The user-dirs names take the place of Desktop and Documents, with $HOME expanded.
  Write(home.configHome() / "user-dirs.dirs",
        "XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\nXDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n");
  Write(home.root() / "Рабочий стол" / "one.md", "1");
  Write(home.root() / "Документы" / "two.md", "2");
  Write(home.root() / "Desktop" / "not-this.md", "x");
  // The working folder does not exist, so it is left out of the roots, and the English "Desktop"
  // is not used even though it exists.
  auto roots = promptSearchRoots(home.root() / "empty-cwd-that-does-not-exist");
  EXPECT_THAT(roots, ElementsAre(home.root() / "Рабочий стол", home.root() / "Документы"));
}

TEST_F(SettingsPanelTest, SearchStopsAtTwoThousandFiles) {
  const fs::path many = home.root() / "many";
  fs::create_directories(many);
  // 2001 files, one over the cap. Numbering from 10000 gives every name the same length.
  for (int i = 0; i < 2001; ++i) std::ofstream(many / ("p" + std::to_string(10000 + i) + ".md")) << "x";
  SettingsPanel p = Make(many);
  p.RefreshPromptFileList();
  EXPECT_EQ(p.PromptFiles().size(), 2000u);
  EXPECT_EQ(p.PromptStatus(), "Showing first 2000 files");

  // The folder is created after Make but before the refresh, so the search finds an existing but
  // empty root.
  SettingsPanel none = Make(home.root() / "Desktop-less");
  fs::create_directories(home.root() / "Desktop-less");
  none.RefreshPromptFileList();
  EXPECT_TRUE(none.PromptFiles().empty());
  EXPECT_EQ(none.PromptStatus(), "No .md/.txt/.prompt files found in search roots");

  SettingsPanel lost(perms, true);
  // A working folder that cannot be read falls back to "." with a failure status, not an empty
  // list.
  lost.workingFolder = [] { return std::optional<fs::path>(); };
  lost.RefreshPromptFileList();
  EXPECT_EQ(lost.PromptRoot(), ".");
  EXPECT_EQ(lost.PromptStatus(), "Failed to read current directory");
}

TEST_F(SettingsPanelTest, PickerLoadsTheHighlightedFile) {
  const fs::path proj = home.root() / "proj";
  Write(proj / "a.md", "Ты — помощник.\nBe brief.");
  Write(proj / "b.txt", "bravo");
  // With a second root present, files are shown under "proj/" rather than by full path.
  fs::create_directories(home.root() / "Desktop");  // a second folder: paths shown under "proj"
  SettingsPanel p = Make(proj);
  // Row 3 is the prompt file entry; Enter opens the picker.
  for (int i = 0; i < 3; ++i) Press(p, "down");
  Press(p, "enter");  // opens the picker; the search runs as a task
  ASSERT_TRUE(p.InPromptFilePicker());
  EXPECT_THAT(Shown(p), ElementsAre("proj/a.md", "proj/b.txt"));
  // In the picker j and k do nothing; only the arrows move the cursor.
  Press(p, "j");
  Press(p, "down");
  EXPECT_EQ(p.PromptCursor(), 1);
  Press(p, "k");
  Press(p, "up");
  EXPECT_EQ(p.PromptCursor(), 0);
  Press(p, "enter");
  EXPECT_FALSE(p.InPromptFilePicker());
  EXPECT_EQ(p.SystemPrompt, "Ты — помощник.\nBe brief.");
  // The count is in characters: 14 in the first line, the newline, and 9 in "Be brief." make 24,
  // each Cyrillic letter and the dash counting once.
  EXPECT_EQ(p.PromptStatus(), "Loaded proj/a.md (24 chars)");
  EXPECT_EQ(p.SelectedPromptFile(), "proj/a.md");
  // The list row shows only the base name of the selected file.
  EXPECT_THAT(ui::StripAnsi(p.View(100, 30)), HasSubstr("System prompt file" + std::string(18, ' ') + " a.md"));

  // The file vanishing between the search and Enter is reported in the picker.
  Press(p, "enter");
  fs::remove(proj / "a.md");
  // A failed load leaves the picker open, and the status names only the base name in the open
  // error.
  Press(p, "enter");
  EXPECT_TRUE(p.InPromptFilePicker());
  EXPECT_THAT(p.PromptStatus(), ::testing::StartsWith("Load error: open a.md"));
  // R searches again, so the removed file drops out of the list.
  Press(p, "r");
  EXPECT_THAT(Shown(p), ElementsAre("proj/b.txt"));
  Press(p, "esc");
  EXPECT_FALSE(p.InPromptFilePicker());
  // Leaving the picker after a failed load keeps the prompt from the last good load.
  EXPECT_EQ(p.SystemPrompt, "Ты — помощник.\nBe brief.");
}

TEST_F(SettingsPanelTest, PathEntryExpandsHomeAndShowsAPathOfThisSystem) {
  Write(home.root() / "prompts" / "p.md", "from home");
  SettingsPanel p = Make(home.root());
  for (int i = 0; i < 3; ++i) Press(p, "down");
  Press(p, "enter");
  Press(p, "i");
  EXPECT_THAT(ui::StripAnsi(p.View(120, 40)), HasSubstr("~/prompts/prompt.md"));
  Type(p, "~/prompts/p.md");
  Press(p, "enter");
  EXPECT_EQ(p.SystemPrompt, "from home");
  // The stored selection is the expanded absolute path, not the typed "~" form.
  EXPECT_EQ(p.SelectedPromptFile(), (home.root() / "prompts" / "p.md").string());

  // A missing file under "~" is named as typed.
  Press(p, "enter");
  // The entry reopens holding the last path, so Ctrl+U clears it before typing.
  Press(p, "i");
  Press(p, "ctrl+u");
  Type(p, "~/prompts/none.md");
  Press(p, "enter");
  EXPECT_THAT(p.PromptStatus(), ::testing::StartsWith("Load error: ~/prompts/none.md: open none.md"));
  // A failed load keeps the previous prompt.
  EXPECT_EQ(p.SystemPrompt, "from home");
}

TEST_F(SettingsPanelTest, PathEntryLoadsQuotedPathsAndReportsErrors) {
  const fs::path file = home.root() / "dir" / "my prompt.md";
  Write(file, "from path");
  SettingsPanel p = Make(home.root() / "dir");
  for (int i = 0; i < 3; ++i) Press(p, "down");
  Press(p, "enter");
  Press(p, "i");
  ASSERT_TRUE(p.PathInputOpen());
  // An empty entry is refused before any file is opened.
  Press(p, "enter");
  EXPECT_EQ(p.PromptStatus(), "Load error: empty path");
  const std::string missing = (home.root() / "dir" / "." / "missing.md").string();
  // Spaces around the path and the quotes around it are trimmed away, so a path containing a space
  // loads.
  Type(p, "  \"" + missing + "\" ");
  Press(p, "enter");
  // The failure names the path as it was typed.
  EXPECT_THAT(p.PromptStatus(), ::testing::StartsWith("Load error: " + missing + ": open missing.md"));
  Press(p, "ctrl+u");
  Type(p, "\"" + (home.root() / "dir" / ".." / "dir" / "my prompt.md").string() + "\"");
  Press(p, "enter");
  EXPECT_EQ(p.SystemPrompt, "from path");
  // The stored path is the normalised one, with "." and ".." removed, while errors keep the typed
  // form.
  EXPECT_EQ(p.SelectedPromptFile(), file.string());
  // "from path" is nine characters.
  EXPECT_EQ(p.PromptStatus(), "Loaded " + file.string() + " (9 chars)");
  EXPECT_FALSE(p.InPromptFilePicker());
  EXPECT_FALSE(p.PathInputOpen());

  Press(p, "enter");
  Press(p, "i");
  Press(p, "esc");
  EXPECT_FALSE(p.PathInputOpen());
  EXPECT_TRUE(p.InPromptFilePicker()) << "Esc closes only the path entry";
}

TEST_F(SettingsPanelTest, ViewsFitTheScreenAndShowAWindowOfFiles) {
  const fs::path proj = home.root() / "proj";
  // Twenty 1500-byte files, each shown as "1.5K".
  for (int i = 0; i < 20; ++i) Write(proj / ("f" + std::to_string(10 + i) + ".md"), std::string(1500, 'x'));
  // A name carrying a terminal title sequence, to check that names are drawn without their
  // controls.
  Write(proj / "evil\x1b]0;title\x07.md", "x");
  fs::create_directories(home.root() / "Documents");
  SettingsPanel p = Make(proj);

  // The view always fills the whole terminal. The box is 66 wide at 120 columns and two narrower
  // than the terminal at 66 and 56.
  for (auto [width, height, box] : {std::tuple{120, 40, 64 + 2}, {66, 30, 62 + 2}, {56, 25, 52 + 2}}) {
    const std::string view = p.View(width, height);
    EXPECT_EQ(ui::Height(view), height);
    EXPECT_EQ(ui::Width(view), width);
    const std::string plain = ui::StripAnsi(view);
    EXPECT_THAT(plain, HasSubstr("Chat Settings"));
    EXPECT_THAT(plain, HasSubstr("> Tools" + std::string(31, ' ') + " on"));
    EXPECT_THAT(plain, HasSubstr("Up/Down navigate  Enter select  Esc close"));
    // The top border is box minus two dashes between its corners.
    const std::string top = "╭" + [box = box] {
      std::string s;
      for (int i = 0; i < box - 2; ++i) s += "─";
      return s;
    }() + "╮";
    EXPECT_THAT(plain, HasSubstr(top)) << width;
  }

  for (int i = 0; i < 3; ++i) Press(p, "down");
  Press(p, "enter");
  ASSERT_EQ(p.PromptFiles().size(), 21u);
  // The cursor ends at index 15. With the evil name at index 0, index k holds f(9+k), so the
  // highlighted row is f24.
  for (int i = 0; i < 15; ++i) Press(p, "down");
  const std::string picker = p.View(120, 40);
  EXPECT_EQ(ui::Width(picker), 120);
  const std::string plain = ui::StripAnsi(picker);
  EXPECT_THAT(plain, HasSubstr("System Prompt File"));
  EXPECT_THAT(plain, HasSubstr("Select a .md/.txt file to load as system prompt"));
  EXPECT_THAT(plain, HasSubstr("Workspace:"));
  EXPECT_THAT(plain, HasSubstr("Up/Down navigate  Enter load  I path  R refresh  Esc back"));
  // The highlight is on the 16th file (the "evil" one sorts first), so the window holds
  // files 5..16.
  EXPECT_THAT(plain, Not(HasSubstr("proj/f12.md")));
  EXPECT_THAT(plain, HasSubstr("  proj/f13.md  1.5K"));
  EXPECT_THAT(plain, HasSubstr("> proj/f24.md  1.5K"));
  EXPECT_THAT(plain, Not(HasSubstr("proj/f25.md")));
  // This is checked on the unstyled view, because stripping ANSI would remove the sequence whether
  // or not it was drawn.
  EXPECT_THAT(picker, Not(HasSubstr("\x1b]0;"))) << "file names are drawn without their controls";
  // At a width of 60 the picker is still exactly as wide as the terminal.
  EXPECT_EQ(ui::Width(p.View(60, 30)), 60);
}

TEST(PromptFormatSize, Units) {
  struct Case {
    std::int64_t n;
    const char* text;
  } cases[] = {{0, "0B"},         {1023, "1023B"},       {1024, "1.0K"}, {1536, "1.5K"}, {1048575, "1024.0K"},
               {1048576, "1.0M"}, {5LL << 30, "5120.0M"}};
  // Below 1024 bytes sizes are whole bytes, then K with one decimal below 1048576, then M with no
  // larger unit. So 1048575 gives 1024.0K rather than 1.0M, and 5 GiB gives 5120.0M.
  for (const auto& c : cases) EXPECT_EQ(promptFormatSize(c.n), c.text);
}

}  // namespace
}  // namespace zelvik::screens::chat
