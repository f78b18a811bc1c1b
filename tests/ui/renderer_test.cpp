// The renderer's bytes, played into an in-memory terminal, show exactly each frame.
#include "ui/render/renderer.h"

#include <gtest/gtest.h>

#include "ui/style/style.h"
#include "vt_screen.h"

namespace zelvik::ui {
namespace {

TEST(Renderer, RewritesOnlyChangedLines) {
  Renderer r;
  r.Resize(20, 5);
  std::string first = r.Frame("one\ntwo\nthree");
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(first.rfind("\x1b[?2026h", 0), 0u);
  EXPECT_TRUE(r.Frame("one\ntwo\nthree").empty());
  std::string second = r.Frame("one\nTWO\nthree");
  EXPECT_NE(second.find("\x1b[2;1HTWO"), std::string::npos);
  EXPECT_EQ(second.find("one"), std::string::npos);
  EXPECT_EQ(second.find("three"), std::string::npos);
  EXPECT_EQ(second.find("\x1b[2J"), std::string::npos);
}

#ifdef ZELVIK_HAVE_VTERM
TEST(Renderer, TerminalShowsExactlyEachFrame) {
  SetColorProfile(ColorProfile::TrueColor);
  testing::VtScreen vt(4, 12);
  Renderer r;
  r.Resize(12, 4);
  vt.Write(r.Frame("hello world!\nline two\n日本語 ok\nlast"));
  EXPECT_EQ(vt.Text(), "hello world!\nline two    \n日本語 ok   \nlast        ");

  // A shorter frame: shorter lines and fewer lines leave nothing behind.
  vt.Write(r.Frame("hi\nline"));
  EXPECT_EQ(vt.Text(), "hi          \nline        \n            \n            ");

  // Styled text keeps its colours; a line wider than the terminal is cut, not wrapped.
  std::string styled = Style().Foreground("#FF0000").Render("red") + " and a very long tail";
  vt.Write(r.Frame(styled + "\nsecond"));
  EXPECT_EQ(vt.Text(), "red and a ve\nsecond      \n            \n            ");
  auto cell = vt.Cell(0, 0);
  EXPECT_TRUE(VTERM_COLOR_IS_RGB(&cell.fg));
  EXPECT_EQ(cell.fg.rgb.red, 255);
  auto plain = vt.Cell(0, 4);
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&plain.fg));

  // Resize: the terminal shrinks, the next frame is drawn in full at the new size.
  vt.Resize(3, 8);
  r.Resize(8, 3);
  vt.Write(r.Frame("abcdefghij\nxy\nz\nbeyond"));
  EXPECT_EQ(vt.Text(), "abcdefgh\nxy      \nz       ");

  // Grow again and draw a frame whose last line fills the width exactly.
  vt.Resize(3, 10);
  r.Resize(10, 3);
  vt.Write(r.Frame("top\n\n0123456789"));
  EXPECT_EQ(vt.Text(), "top       \n          \n0123456789");
  vt.Write(r.Frame("top\n\n012345678Z"));
  EXPECT_EQ(vt.Text(), "top       \n          \n012345678Z");
  // Tabs are drawn as the spaces the widths counted.
  vt.Write(r.Frame("a\tb\n\n012345678Z"));
  EXPECT_EQ(vt.Text(), "a    b    \n          \n012345678Z");
}
#endif

}  // namespace
}  // namespace zelvik::ui
