// Fitting a frame to the terminal: cut to its width without breaking styling, cut to its height.
#include "ui/style/frame.h"

#include <gtest/gtest.h>

#include "ui/style/layout.h"
#include "ui/style/width.h"

namespace zelvik::ui {
namespace {

TEST(FitFrame, CutsWidthAndHeightAndLeavesSmallerFramesAlone) {
  struct Case {
    std::string frame;
    int w, h;
    std::string wantPlain;
  } cases[] = {
      {"abc\ndef", 10, 10, "abc\ndef"},
      {"abcdef\nxy\nz", 4, 2, "abcd\nxy"},
      {"日本語テキスト", 5, 1, "日本 "},  // a wide character is never cut in half
      {"\x1b[31mred text\x1b[0m\nnext", 4, 5, "red \nnext"},
      {"a\nb\nc", 0, 0, "a\nb\nc"},  // an unknown size leaves it as it is
  };
  for (const auto& c : cases) {
    auto fitted = FitFrame(c.frame, c.w, c.h);
    EXPECT_EQ(StripAnsi(fitted), c.wantPlain) << c.frame;
    for (auto line : Lines(fitted)) {
      if (c.w > 0) {
        EXPECT_LE(StringWidth(line), c.w) << c.frame;
      }
    }
  }
  // A line cut inside a colour ends the colour, so it does not run into the next line.
  auto cut = FitFrame("\x1b[31mred text\x1b[0m\nnext", 4, 5);
  EXPECT_NE(cut.find("\x1b[0m\nnext"), std::string::npos);
}

}  // namespace
}  // namespace zelvik::ui
