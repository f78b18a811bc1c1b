// Styled blocks: colours by profile, padding, borders, sizes, joins and placement.
#include "ui/style/style.h"

#include <gtest/gtest.h>

#include "ui/style/layout.h"
#include "ui/style/width.h"

namespace zelvik::ui {
namespace {

class StyleTest : public ::testing::Test {
 protected:
  // The colour profile is process-wide, so each test starts and ends at TrueColor; a test that
  // switches it cannot leak its profile into the next one.
  void SetUp() override { SetColorProfile(ColorProfile::TrueColor); }
  void TearDown() override { SetColorProfile(ColorProfile::TrueColor); }
};

TEST_F(StyleTest, ColoursFollowTheProfile) {
  Style s = Style().Foreground("#FF0000").Background("#0000ff").Bold();
  // The truecolor form sends each hex colour as RGB, so "#FF0000" becomes 38;2;255;0;0, with bold
  // first as 1.
  EXPECT_EQ(s.Render("x"), "\x1b[1;38;2;255;0;0;48;2;0;0;255mx\x1b[0m");
  SetColorProfile(ColorProfile::ANSI256);
  // At 256 colours the same RGB values map to cube entries: pure red is 16+36*5 = 196, and pure
  // blue is 16+5 = 21.
  EXPECT_EQ(s.Render("x"), "\x1b[1;38;5;196;48;5;21mx\x1b[0m");
  SetColorProfile(ColorProfile::ANSI16);
  EXPECT_EQ(s.Render("x"), "\x1b[1;91;44mx\x1b[0m");
  SetColorProfile(ColorProfile::NoColor);
  // With no colour only the attributes remain, so bold still produces an SGR sequence and a reset.
  EXPECT_EQ(s.Render("x"), "\x1b[1mx\x1b[0m");
  // A style whose only setting is a colour emits no escapes under NoColor, not even a reset.
  EXPECT_EQ(Style().Foreground("#123456").Render("x"), "x");
  // A name that is not a hex code leaves the colour unset.
  EXPECT_EQ(Style().Foreground("red").GetForeground().Set(), false);
}

TEST_F(StyleTest, ProfileDetection) {
  // NO_COLOR takes precedence over COLORTERM.
  EXPECT_EQ(DetectColorProfile({{"NO_COLOR", "1"}, {"COLORTERM", "truecolor"}}), ColorProfile::NoColor);
  EXPECT_EQ(DetectColorProfile({{"COLORTERM", "truecolor"}, {"TERM", "xterm"}}), ColorProfile::TrueColor);
  EXPECT_EQ(DetectColorProfile({{"TERM", "xterm-256color"}}), ColorProfile::ANSI256);
  EXPECT_EQ(DetectColorProfile({{"TERM", "dumb"}}), ColorProfile::NoColor);
  // Grey 128 lands on the xterm grey ramp, where entry 244 is 8+10*(244-232) = 128.
  EXPECT_EQ(NearestANSI256(Color("#808080")), 244);
}

TEST_F(StyleTest, RoundedBorderPaddingAndFixedSize) {
  SetColorProfile(ColorProfile::NoColor);
  // Width counts the padding but not the border: 8 minus 2 padding leaves 6 cells, "hi" centred
  // gets 2 spaces each side, and the padding makes 3; the border brings the line to 10 cells.
  Style card = Style().Border(RoundedBorder()).Padding(0, 1).Width(8).Align(Center);
  EXPECT_EQ(card.Render("hi"),
            "╭────────╮\n"
            "│   hi   │\n"
            "╰────────╯");
  // Height includes padding; Width wraps text inside the padding.
  EXPECT_EQ(Style().Padding(1, 2).Width(9).Height(5).Render("one two"),
            "         \n"
            "  one    \n"
            "  two    \n"
            "         \n"
            "         ");
  // Margin sits outside the border, and shorter lines are padded to the widest one ("bcd").
  EXPECT_EQ(Style().Border(NormalBorder()).Margin(0, 1).Render("a\nbcd"),
            " ┌───┐ \n"
            " │a  │ \n"
            " │bcd│ \n"
            " └───┘ ");
  // The block is as wide as its widest line, so the filler rows are one space wide.
  EXPECT_EQ(Style().Height(3).AlignVertical(Bottom).Render("x"), " \n \nx");
  // Both lines are 4 cells wide (日本 is 2+2, ab😀 is 1+1+2), so right alignment adds nothing, and
  // the border is sized in cells, not bytes.
  EXPECT_EQ(Style().Border(NormalBorder()).Align(Right).Render("日本\nab😀"),
            "┌────┐\n"
            "│日本│\n"
            "│ab😀│\n"
            "└────┘");
}

TEST_F(StyleTest, BorderHasItsOwnColourAndBackgroundFillsPadding) {
  Style s = Style().Background("#000001").Border(RoundedBorder()).BorderForeground("#00FF00").Padding(0, 1);
  std::string box = s.Render("ab");
  auto lines = Lines(box);
  ASSERT_EQ(lines.size(), 3u);
  // The border gets only its own foreground, not the block's background.
  EXPECT_EQ(lines[0], "\x1b[38;2;0;255;0m╭────╮\x1b[0m");
  // The left border, each padding cell, the text and the right border are each wrapped in their
  // own sequence and reset.
  EXPECT_EQ(lines[1],
            "\x1b[38;2;0;255;0m│\x1b[0m\x1b[48;2;0;0;1m \x1b[0m\x1b[48;2;0;0;1mab\x1b[0m\x1b[48;2;0;0;1m "
            "\x1b[0m\x1b[38;2;0;255;0m│\x1b[0m");
}

TEST_F(StyleTest, InnerResetDoesNotDropTheOuterBackground) {
  Style outer = Style().Background("#010203");
  std::string inner = Style().Bold().Render("in");
  // The inner text carries its own \x1b[0m, which would otherwise switch off the outer background
  // for the rest of the line.
  std::string out = outer.Render(inner + "out");
  // After the inner reset the outer background is switched on again before "out".
  EXPECT_NE(out.find("\x1b[0m\x1b[48;2;1;2;3mout"), std::string::npos) << out;
}

TEST_F(StyleTest, JoinsAndPlacement) {
  // Shorter blocks are padded with spaces to their own width on the rows they do not fill.
  EXPECT_EQ(JoinHorizontal(Top, {"a\nb\nc", "XY"}), "aXY\nb  \nc  ");
  EXPECT_EQ(JoinHorizontal(Bottom, {"a\nb\nc", "XY"}), "a  \nb  \ncXY");
  // With a height of 3 against 1, centring puts the short blocks at row (3-1)/2 = 1.
  EXPECT_EQ(JoinHorizontal(Center, {"a\nb\nc", "XY", "1"}), "a   \nbXY1\nc   ");
  EXPECT_EQ(JoinVertical(Left, {"abc", "d"}), "abc\nd  ");
  EXPECT_EQ(JoinVertical(Right, {"abc", "d"}), "abc\n  d");
  // The 2-cell 日 in a width of 4 gets one space on each side.
  EXPECT_EQ(JoinVertical(Center, {"abcd", "日"}), "abcd\n 日 ");
  EXPECT_EQ(Place(5, 3, Center, Center, "x"), "     \n  x  \n     ");
  // 日 is 2 cells wide, so it needs 2 spaces on the left to sit against the right edge of 4.
  EXPECT_EQ(Place(4, 2, Right, Bottom, "日"), "    \n  日");
  // A block larger than the area is left as it is.
  EXPECT_EQ(Place(2, 1, Center, Center, "abcd\nef"), "abcd\nef");
  // Width is that of the widest line with escapes ignored: 日本 is 4 cells against 3 for abc.
  EXPECT_EQ(Width("\x1b[1m日本\x1b[0m\nabc"), 4);
  // A trailing line break counts as an empty last line.
  EXPECT_EQ(Height("a\nb\n"), 3);
}

}  // namespace
}  // namespace zelvik::ui
