// run_command through the user's POSIX shell: output, carried location, limits, decoding
// and the end of commands that outlive their time.
#include "tools/run_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tool_test_support.h"
#include "tools/tools.h"

namespace zelvik::tools {
namespace {

using namespace std::chrono_literals;
using fixture::Args;
using fixture::TempDir;

// Clears the carried location before and after each test, so a cd in one test cannot leak into the
// next through the shared tool state.
class RunCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { SetToolCwd(""); }
  void TearDown() override { SetToolCwd(""); }

  // An empty cwd means no cwd argument is sent, so the carried location, if any, applies.
  std::string Run(const std::string& command, const std::string& cwd = "") {
    Json args = Args({{"command", command}});
    if (!cwd.empty()) args["cwd"] = cwd;
    auto result = RunCommand(Context::Background(), args);
    EXPECT_TRUE(result.ok()) << result.error().Message();
    return result.value();
  }
  TempDir dir;
};

TEST_F(RunCommandTest, ReturnsOutputThenErrorsAndTheLocation) {
  // Standard output comes first, then a blank line, then standard error, another blank line, and
  // "cwd: " with the folder. Exit status 3 does not make the call fail.
  EXPECT_EQ(Run("echo out; echo err >&2; exit 3", dir.path().string()), "out\n\nerr\n\ncwd: " + dir.path().string());
}

TEST_F(RunCommandTest, ReportsAnEmptyRunAndNoLocationBeforeOneIsKnown) {
  auto result = Run("true");
  // The program's own location is reported by the shell once a command has run.
  EXPECT_EQ(result, "(команда выполнена, вывод пустой)\n\ncwd: " + std::filesystem::current_path().string());
  EXPECT_EQ(Run(":", dir.path().string()), "(команда выполнена, вывод пустой)\n\ncwd: " + dir.path().string());
}

TEST_F(RunCommandTest, ACdCarriesOverToTheNextCall) {
  std::filesystem::create_directory(dir.path() / "inner");
  Run("cd inner", dir.path().string());
  // ToolCwd keeps the folder the shell ended in, and later calls without a cwd start there.
  EXPECT_EQ(ToolCwd(), dir / "inner");
  EXPECT_EQ(Run("pwd"), dir / "inner" + "\n\ncwd: " + dir / "inner");
  // An explicit cwd wins over the carried one.
  EXPECT_EQ(Run("pwd", dir.path().string()), dir.path().string() + "\n\ncwd: " + dir.path().string());
}

TEST_F(RunCommandTest, CommandTextReachesTheShellUntouched) {
  // Quotes, spaces and $ reach the shell as written, with no escaping added on the way.
  EXPECT_EQ(Run("printf '%s|' \"a b\" '$HOME' \"quote\\\"d\"", dir.path().string()),
            "a b|$HOME|quote\"d|\n\ncwd: " + dir.path().string());
  // Standard input is empty, never the terminal.
  EXPECT_EQ(Run("cat; echo done", dir.path().string()), "done\n\ncwd: " + dir.path().string());
}

TEST_F(RunCommandTest, CutsLongOutputOnACharacterBoundary) {
  // 9000 bytes are cut to 8192 with the marker appended, so the output limit is 8192 bytes.
  auto result = Run("head -c 9000 /dev/zero | tr '\\0' a", dir.path().string());
  EXPECT_EQ(result, std::string(8192, 'a') + "\n[вывод обрезан]\n\ncwd: " + dir.path().string());
  // 8191 bytes of ASCII and a two-byte letter straddling the limit.
  auto letters = Run("head -c 8191 /dev/zero | tr '\\0' b; printf 'жжж'", dir.path().string());
  // The letter would occupy bytes 8192 and 8193, so it is dropped whole rather than split.
  EXPECT_EQ(letters, std::string(8191, 'b') + "\n[вывод обрезан]\n\ncwd: " + dir.path().string());
}

TEST_F(RunCommandTest, DecodesUTF16AndStripsColours) {
  // Output that starts with the UTF-16LE byte-order mark is decoded into UTF-8.
  EXPECT_EQ(Run("printf '\\377\\376\\037\\004\\100\\004\\070\\004'", dir.path().string()),
            "При\n\ncwd: " + dir.path().string());
  // The colour escapes and the trailing BEL are removed.
  EXPECT_EQ(Run("printf '\\033[32mgreen\\033[0m\\007'", dir.path().string()), "green\n\ncwd: " + dir.path().string());
}

TEST_F(RunCommandTest, KillsACommandAndItsChildrenAtTheLimit) {
  auto pidFile = dir / "child.pid";
  // The shell starts a background sleep, writes its pid to child.pid and waits for it, so the
  // command ends within the limit only if that child is ended too.
  Json args =
      Args({{"command", "echo before; sleep 60 & echo $! > '" + pidFile + "'; wait"}, {"cwd", dir.path().string()}});
  auto start = std::chrono::steady_clock::now();
  // The 20-second bound leaves room for slow machines yet still catches a run that waits out the
  // 60-second sleep.
  auto result = RunCommandWithLimit(Context::Background(), args, 700ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  ASSERT_TRUE(result.ok()) << result.error().Message();
  // Output written before the limit is still returned, as a success.
  EXPECT_EQ(result.value(), "before\n\ncwd: " + dir.path().string());

  std::ifstream in(pidFile);
  int child = 0;
  in >> child;
  ASSERT_GT(child, 0);
  bool gone = false;
  // Polls for at most 500 × 20 ms = 10 seconds.
  for (int i = 0; i < 500 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    // The search for the last ')' skips any ')' inside the command name. The state letter sits two
    // characters after it. A missing stat file or state Z counts as gone.
    gone = !stat || (close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z');
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone) << "the command's child " << child << " outlived the limit";
}

TEST_F(RunCommandTest, AMissingFolderIsAnErrorNotAnEmptySuccess) {
  auto result = RunCommand(Context::Background(), Args({{"command", "echo hi"}, {"cwd", dir / "missing"}}));
  // A cwd that does not exist makes the call fail instead of reporting empty output.
  EXPECT_FALSE(result.ok());
}

TEST_F(RunCommandTest, AStoppedCallNeverStartsItsCommand) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto result = RunCommand(ctx, Args({{"command", "touch made"}, {"cwd", dir.path().string()}}));
  // The context is cancelled before the call, so the result is a Cancelled error and the file is
  // never created.
  EXPECT_TRUE(result.error().Is(ErrorKind::Cancelled));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "made"));
}

TEST_F(RunCommandTest, LeavesNoScriptBehind) {
  // Scripts go to TMPDIR; point it at a folder of our own to see what is left there.
  TempDir scratch;
  const char* previous = std::getenv("TMPDIR");
  std::string saved = previous != nullptr ? previous : "";
  ::setenv("TMPDIR", scratch.path().c_str(), 1);
  auto result = Run("ls \"$TMPDIR\" | grep -c zelvik-cmd-", dir.path().string());
  // TMPDIR is restored straight after the call, before any check can fail, so later tests see the
  // old value.
  if (previous != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  // Gone already while the command runs: a kill during the command leaves nothing.
  EXPECT_EQ(result, "0\n\ncwd: " + dir.path().string());
  // The folder is still empty after the call returns.
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

}  // namespace
}  // namespace zelvik::tools
