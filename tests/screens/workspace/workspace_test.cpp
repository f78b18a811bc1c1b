// The workspace screen over a real temporary folder: which files are listed and how, the
// marking keys, refreshing, a folder that cannot be read, and the files handed on at Esc.
#include "screens/workspace/workspace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "screens/msgs.h"
#include "support/emitted.h"
#include "support/temp_home.h"
#include "ui/runtime/headless.h"
#include "ui/style/layout.h"

namespace zelvik::screens::workspace {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using zelvik::testing::LastEmitted;

class WorkspaceScreen : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary folder, removed afterwards with everything in it.
  void SetUp() override { dir = zelvik::testing::MakeTempDir("workspace"); }
  void TearDown() override { fs::remove_all(dir); }

  // Writes `bytes` copies of 'x'; three by default, hence Size 3 below.
  void file(const std::string& name, std::size_t bytes = 3) {
    std::ofstream(dir / name, std::ios::binary) << std::string(bytes, 'x');
  }
  std::vector<std::string> names(const Model& model) {
    std::vector<std::string> out;
    for (const auto& f : model.Files()) out.push_back(f.Name);
    return out;
  }

  fs::path dir;
};

TEST_F(WorkspaceScreen, ListsProjectFilesOnlyInByteOrder) {
  for (auto name : {"alpha.go", "Zeta.go", "README.MD", ".env", "prod.env", "notes", "image.png", "main.cpp"}) {
    file(name);
  }
  fs::create_directory(dir / "src.go");  // a folder, whatever its name
  ASSERT_EQ(mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  fs::create_symlink(dir / "alpha.go", dir / "link.py");

  auto files = ReadProjectFiles(dir);
  ASSERT_FALSE(files.error());
  std::vector<std::string> got;
  for (const auto& f : files.value()) got.push_back(f.Name);
  // Regular files and a symlink to one are kept; .env, notes, image.png, the folder and the pipe
  // are dropped. Byte order puts capitals first, so "README.MD" and "Zeta.go" precede "alpha.go".
  EXPECT_EQ(got, (std::vector<std::string>{"README.MD", "Zeta.go", "alpha.go", "link.py", "main.cpp", "prod.env"}));
  // RelPath is the folder joined with the name, not the bare name.
  EXPECT_EQ(files.value()[0].RelPath, (dir / "README.MD").string());
  EXPECT_EQ(files.value()[0].Size, 3);
}

TEST_F(WorkspaceScreen, SizeTexts) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  for (auto c : std::vector<Case>{{0, "0B"},
                                  {1023, "1023B"},
                                  {1024, "1.0K"},
                                  {1536, "1.5K"},
                                  {1048575, "1024.0K"},
                                  {1048576, "1.0M"},
                                  {5LL * 1024 * 1048576, "5120.0M"}}) {
    // Units are binary with one decimal: 1536/1024 gives 1.5K, 1048575 bytes is 1023.999K and
    // rounds to 1024.0K, and with no unit above M, 5 GiB shows as 5120.0M.
    EXPECT_EQ(formatSize(c.bytes), c.text) << c.bytes;
  }
}

TEST_F(WorkspaceScreen, MarkingAndTheFilesHandedOnAtEsc) {
  file("a.go", 1024);
  file("b.py");
  file("c.md");
  // The same run for two return screens, checking that Esc reports the one it was given.
  for (int back : {int(ScreenWelcome), int(ScreenChat)}) {
    Model model(100, 30, back, dir);
    ui::Headless h(model);
    h.Start();
    h.RunTasks();
    EXPECT_EQ(model.Cwd(), dir.string());
    EXPECT_THAT(h.Plain(), HasSubstr("dir: " + dir.string()));
    // a.go is 1024 bytes, so 1.0K; "□" is an unmarked file.
    EXPECT_THAT(h.Plain(), HasSubstr("▶ □ a.go  1.0K"));
    // Enter and Space both toggle the mark under the cursor; "+" reports a mark, "-" a removal.
    h.Key("enter");
    EXPECT_EQ(model.Status(), "+ a.go");
    h.Key("down");
    h.Key("j");
    h.Key("j");  // stops at the last file
    h.Key(" ");
    EXPECT_EQ(model.Status(), "+ c.md");
    EXPECT_THAT(h.Plain(), HasSubstr("2 of 3 files selected"));
    h.Key("k");
    EXPECT_EQ(model.Status(), "") << "every key clears the status";
    // The cursor is on b.py: the first Enter marks it, the second unmarks it.
    h.Key("enter");
    h.Key("enter");
    EXPECT_EQ(model.Status(), "- b.py");
    h.Key("esc");
    auto done = LastEmitted<WorkspaceDoneMsg>(h);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->Back, back);
    // Only a.go and c.md remain marked, handed on as full paths in list order.
    EXPECT_EQ(done->Files, (std::vector<std::string>{(dir / "a.go").string(), (dir / "c.md").string()}));
  }
}

TEST_F(WorkspaceScreen, AllNoneAndRefresh) {
  Model empty(100, 30, ScreenWelcome, dir);
  ui::Headless he(empty);
  he.Start();
  he.RunTasks();
  EXPECT_THAT(he.Plain(), HasSubstr("(no project files found in current directory)"));
  he.Key("a");
  // With no files, "a" still reports a count of 0.
  EXPECT_EQ(empty.Status(), "Selected all 0 files");

  file("x.go");
  file("y.go");
  Model model(100, 30, ScreenWelcome, dir);
  ui::Headless h(model);
  h.Start();
  h.RunTasks();
  h.Key("j");
  h.Key("a");
  EXPECT_EQ(model.Status(), "Selected all 2 files");
  EXPECT_EQ(model.SelectedFiles().size(), 2u);
  h.Key("d");
  EXPECT_EQ(model.Status(), "Deselected all");
  EXPECT_TRUE(model.SelectedFiles().empty());
  file("w.go");
  // "r" re-reads the folder; w.go sorts first, yet the cursor index stays 1, now on x.go.
  h.Key("r");
  h.RunTasks();
  EXPECT_EQ(model.Status(), "Refreshed");
  EXPECT_EQ(names(model), (std::vector<std::string>{"w.go", "x.go", "y.go"}));
  EXPECT_EQ(model.Cursor(), 1) << "the cursor stays where it was";
}

TEST_F(WorkspaceScreen, UnreadableFolderShowsTheErrorAndAnEmptyList) {
  // A folder that does not exist yields an empty list and the read error in the status; "r"
  // replaces it with "Refreshed".
  Model model(100, 30, ScreenWelcome, dir / "gone");
  ui::Headless h(model);
  h.Start();
  h.RunTasks();
  EXPECT_TRUE(model.Files().empty());
  EXPECT_THAT(model.Status(), HasSubstr("error reading dir: "));
  EXPECT_THAT(h.Plain(), HasSubstr("error reading dir: "));
  h.Key("r");
  h.RunTasks();
  EXPECT_EQ(model.Status(), "Refreshed");
}

TEST_F(WorkspaceScreen, ManyFilesAndHostileNamesStayInsideTheTerminal) {
  // Forty files f100.txt to f139.txt plus a long name with an escape sequence, which sorts first,
  // giving 41 files.
  for (int i = 0; i < 40; ++i) file("f" + std::to_string(100 + i) + ".txt");
  file("evil\x1b]0;title\x07" + std::string(120, 'n') + ".md");
  for (auto [w, hgt] : std::vector<std::pair<int, int>>{{80, 24}, {200, 60}}) {
    Model model(w, hgt, ScreenWelcome, dir);
    ui::Headless h(model);
    h.Start();
    h.RunTasks();
    // 41 presses of "j" from index 0 stop at index 40, f139.txt, which must then be in view.
    for (int i = 0; i < 41; ++i) h.Key("j");
    auto view = h.View();
    EXPECT_EQ(view.find("\x1b]0;"), std::string::npos);
    EXPECT_THAT(h.Plain(), HasSubstr("▶ □ f139.txt")) << "the list follows the cursor";
    EXPECT_LE(ui::Width(view), w);
    EXPECT_LE(ui::Height(view), hgt);
  }
}

}  // namespace
}  // namespace zelvik::screens::workspace
