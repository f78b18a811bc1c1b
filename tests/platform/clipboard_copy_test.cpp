// Copying to the clipboard: which program takes the text, judged by what is on PATH, and
// the terminal sequence used when none is there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base64.h"
#include "platform/atomic_file.h"
#include "platform/clipboard.h"
#include "support/temp_home.h"

namespace zelvik::platform {
namespace {

namespace fs = std::filesystem;

// A folder of fake clipboard programs that record their arguments and input beside
// themselves, with PATH pointing only there.
class FakeTools {
 public:
  // PATH names only the temp folder, so only the fake programs added below can be found. TMUX is
  // removed, so the plain OSC 52 form is expected unless a test sets it again.
  FakeTools() {
    env_.Set("PATH", home_.root().string());
    env_.Set("TMUX", std::nullopt);
  }
  void Add(const std::string& name, int exitCode = 0) {
    const fs::path script = home_.root() / name;
    // Each script writes beside itself, since $0 is its own path. echo "$@" leaves the arguments
    // and a newline in <name>.args (just "\n" with none), /bin/cat saves standard input in
    // <name>.input, and the chosen status ends it. cat is named by full path because PATH holds
    // only this folder.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "echo \"$@\" > \"$0.args\"\n"
                          << "/bin/cat > \"$0.input\"\n"
                          << "exit " << exitCode << "\n";
    // Without the execute bits the file would not count as a program on PATH.
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  }
  std::string Input(const std::string& name) const { return read(name + ".input"); }
  std::string Args(const std::string& name) const { return read(name + ".args"); }
  // Every run creates the .args file, even with no arguments, so its presence marks a run.
  bool Ran(const std::string& name) const { return fs::exists(home_.root() / (name + ".args")); }
  testing::ScopedEnv& env() { return env_; }

 private:
  std::string read(const std::string& file) const {
    auto content = ReadFile(home_.root() / file);
    // A fixed marker instead of an empty string, so a program that never ran differs from one that
    // got empty input.
    return content.ok() ? content.value() : std::string("<missing>");
  }
  testing::TempHome home_;
  testing::ScopedEnv env_;
};

// Windows copies through its own `clip` and never writes to the terminal.
[[maybe_unused]] constexpr const char* kPosixCopy = "copying through wl-copy, xclip, xsel and OSC 52 is POSIX only";

// Collects what would have gone to the terminal.
struct CapturedTerminal {
  std::string written;
  int calls = 0;
  // The writer captures this object, so it must outlive every use of the options. Returning a
  // default Error reports the write as done.
  ClipboardCopyOptions Options() {
    return {[this](std::string_view sequence) {
      ++calls;
      written += sequence;
      return Error();
    }};
  }
};

TEST(CopyToClipboard, UsesTheFirstProgramOnThePath) {
#ifdef _WIN32
  GTEST_SKIP() << kPosixCopy;
#endif
  struct Case {
    std::vector<std::string> installed;
    std::string expected;
    std::string args;
  };
  // The cases follow the order the programs are tried: each drops the one before, so the first
  // program installed is the one expected, together with the arguments it gets.
  const Case cases[] = {
      {{"wl-copy", "xclip", "xsel"}, "wl-copy", "\n"},
      {{"xclip", "xsel"}, "xclip", "-selection clipboard -in\n"},
      {{"xsel"}, "xsel", "--clipboard --input\n"},
  };
  for (const auto& c : cases) {
    FakeTools tools;
    for (const auto& name : c.installed) tools.Add(name);
    CapturedTerminal terminal;
    // Non-ASCII text with a trailing newline checks that the bytes reach the program unchanged.
    auto result = CopyToClipboard(Context::Background(), "привет, мир\n", terminal.Options());
    ASSERT_TRUE(result.ok()) << result.error().Message();
    EXPECT_EQ(result.value(), c.expected);
    EXPECT_EQ(tools.Input(c.expected), "привет, мир\n");
    EXPECT_EQ(tools.Args(c.expected), c.args);
    for (const auto& name : c.installed) {
      if (name != c.expected) {
        EXPECT_FALSE(tools.Ran(name)) << name << " ran after " << c.expected;
      }
    }
    // Once a program has taken the text, nothing is written to the terminal.
    EXPECT_EQ(terminal.calls, 0);
  }
}

TEST(CopyToClipboard, AFailingProgramPassesTheTurnOn) {
#ifdef _WIN32
  GTEST_SKIP() << kPosixCopy;
#endif
  FakeTools tools;
  tools.Add("wl-copy", 1);  // installed, but no Wayland session
  tools.Add("xsel");
  CapturedTerminal terminal;
  auto result = CopyToClipboard(Context::Background(), "text", terminal.Options());
  ASSERT_TRUE(result.ok()) << result.error().Message();
  EXPECT_EQ(result.value(), "xsel");
  // The failed program did run before xsel got its turn.
  EXPECT_TRUE(tools.Ran("wl-copy"));
  EXPECT_EQ(tools.Input("xsel"), "text");
}

TEST(CopyToClipboard, WithoutProgramsWritesOSC52ToTheTerminal) {
#ifdef _WIN32
  GTEST_SKIP() << kPosixCopy;
#endif
  FakeTools tools;
  CapturedTerminal terminal;
  auto result = CopyToClipboard(Context::Background(), "hello мир", terminal.Options());
  ASSERT_TRUE(result.ok()) << result.error().Message();
  EXPECT_EQ(result.value(), "osc52");
  // One write holds the whole sequence: ESC ] 52 ; c ; then the Base64 of the text, then BEL.
  EXPECT_EQ(terminal.calls, 1);
  // "hello мир" in UTF-8, Base64-encoded.
  EXPECT_EQ(terminal.written, "\x1b]52;c;aGVsbG8g0LzQuNGA\x07");
}

TEST(CopyToClipboard, WhenEveryProgramFailsTheTerminalStillGetsTheText) {
#ifdef _WIN32
  GTEST_SKIP() << kPosixCopy;
#endif
  FakeTools tools;
  tools.Add("xclip", 1);
  CapturedTerminal terminal;
  auto result = CopyToClipboard(Context::Background(), "abc", terminal.Options());
  ASSERT_TRUE(result.ok()) << result.error().Message();
  // When the only program fails, the terminal form is the fallback and is what gets reported.
  EXPECT_EQ(result.value(), "osc52");
  EXPECT_EQ(terminal.written, "\x1b]52;c;YWJj\x07");
}

TEST(CopyToClipboard, InsideTmuxAlsoSendsThePassthroughForm) {
#ifdef _WIN32
  GTEST_SKIP() << kPosixCopy;
#endif
  FakeTools tools;
  tools.env().Set("TMUX", "/tmp/tmux-0/default,1,0");
  CapturedTerminal terminal;
  ASSERT_TRUE(CopyToClipboard(Context::Background(), "abc", terminal.Options()).ok());
  EXPECT_EQ(terminal.written, "\x1b]52;c;YWJj\x07\x1bPtmux;\x1b\x1b]52;c;YWJj\x07\x1b\\");
}

TEST(CopyToClipboard, ReportsFailureWhenNothingCanTakeTheText) {
#ifdef _WIN32
  GTEST_SKIP() << kPosixCopy;
#endif
  FakeTools tools;
  tools.Add("xclip", 1);
  // A terminal writer that always fails, so both ways of copying fail.
  ClipboardCopyOptions options{[](std::string_view) { return Error::New("open /dev/tty: No such device"); }};
  auto result = CopyToClipboard(Context::Background(), "abc", options);
  ASSERT_FALSE(result.ok());
  // The error keeps both causes: the program's exit status and the terminal's failure.
  EXPECT_NE(result.error().Message().find("xclip: exit status 1"), std::string::npos) << result.error().Message();
  EXPECT_NE(result.error().Message().find("open /dev/tty"), std::string::npos) << result.error().Message();
}

// Not skipped on Windows: the cancelled context must stop the copy there too.
TEST(CopyToClipboard, ACancelledContextCopiesNothing) {
  FakeTools tools;
  tools.Add("xsel");
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // Cancelled before the call, so xsel, though installed, must not take the text.
  cancel();
  CapturedTerminal terminal;
  auto result = CopyToClipboard(ctx, "abc", terminal.Options());
  EXPECT_TRUE(result.error().Is(ErrorKind::Cancelled)) << result.error().Message();
  EXPECT_EQ(terminal.calls, 0);
}

}  // namespace
}  // namespace zelvik::platform
