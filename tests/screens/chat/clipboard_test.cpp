// Copying an answer: the character count reported and the side-panel texts.
#include "screens/chat/clipboard.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace zelvik::screens::chat {
namespace {

// With PATH pointing at the empty temporary home, no clipboard program can be found, so the text
// goes through the callback in the options.
TEST(CopyText, CountsCharactersNotBytes) {
  zelvik::testing::TempHome home;
  home.env().Set("PATH", home.root().string());  // no clipboard program: the terminal takes it
  std::string written;
  // The callback keeps the sequence it is handed and returns an empty Error, which counts as
  // success.
  platform::ClipboardCopyOptions terminal{[&](std::string_view sequence) {
    written = sequence;
    return Error();
  }};
  std::string answer;
  // Each "ж" takes two bytes in UTF-8, so the answer is 2000 bytes long, but the expected count is
  // 1000.
  for (int i = 0; i < 1000; ++i) answer += "ж";
  auto copied = CopyText(Context::Background(), answer, terminal);
  ASSERT_TRUE(copied.ok()) << copied.error().Message();
  EXPECT_EQ(copied.value(), 1000);
  EXPECT_FALSE(written.empty());
  EXPECT_EQ(ClipboardDoneText(copied.value()), "✓ Copied 1000 chars to clipboard");
}

TEST(CopyText, AFailureIsReportedAsAnError) {
  zelvik::testing::TempHome home;
  home.env().Set("PATH", home.root().string());
  // Every write fails here, so with no program on PATH this failure is what CopyText returns, and
  // its message must survive inside the returned error.
  platform::ClipboardCopyOptions noTerminal{[](std::string_view) { return Error::New("open /dev/tty: no device"); }};
  auto copied = CopyText(Context::Background(), "text", noTerminal);
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(ClipboardErrText(copied.error()), "✗ Clipboard: " + copied.error().Message());
  EXPECT_NE(copied.error().Message().find("open /dev/tty: no device"), std::string::npos);
}

}  // namespace
}  // namespace zelvik::screens::chat
