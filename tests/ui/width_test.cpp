// Display width and cutting of styled text with wide characters.
#include "ui/style/width.h"

#include <gtest/gtest.h>

#include "ui/style/window.h"
#include "ui/style/wrap.h"

namespace zelvik::ui {
namespace {

TEST(Width, CountsCellsIgnoringEscapes) {
  struct Case {
    const char* text;
    int width;
  } cases[] = {
      {"", 0},
      {"hello", 5},
      {"\x1b[1;38;2;1;2;3mhi\x1b[0m", 2},
      {"Привет", 6},
      {"日本語", 6},
      {"a😀b", 4},
      {"e\xcc\x81", 1},                             // e + combining acute
      {"❤️", 2},                                // heart with emoji presentation selector
      {"👩‍💻", 2},                           // ZWJ sequence is one cluster
      {"\x1b]8;;http://x\x07link\x1b]8;;\x07", 4},  // hyperlink escapes take no room
      {"\x1b[31m日\x1b[0mx😀", 5},
      {"a\tb", 6},  // a tab is drawn as four spaces
  };
  for (const auto& c : cases) EXPECT_EQ(StringWidth(c.text), c.width) << c.text;
}

TEST(Width, CutKeepsStylingAndPadsSplitWideCharacters) {
  EXPECT_EQ(CutCells("\x1b[31mabcdef\x1b[0m", 2, 4), "\x1b[31mcd\x1b[0m");
  // Cutting through the middle of 日 leaves one space for its visible half.
  EXPECT_EQ(CutCells("日本語", 1, 4), " 本");
  EXPECT_EQ(StripAnsi(CutCells("a😀b", 0, 2)), "a ");
  EXPECT_EQ(TruncateCells("hello world", 8, "..."), "hello...");
  EXPECT_EQ(TruncateCells("short", 8, "..."), "short");
  EXPECT_EQ(StringWidth(TruncateCells("日本語日本語", 5, "…")), 5);
}

TEST(Wrap, BreaksAtSpacesAndInsideOverlongWords) {
  EXPECT_EQ(WrapLine("the quick brown fox", 10), (std::vector<std::string>{"the quick", "brown fox"}));
  EXPECT_EQ(WrapLine("abcdefghij", 4), (std::vector<std::string>{"abcd", "efgh", "ij"}));
  // Spaces past the width never make rows of their own.
  EXPECT_EQ(WrapLine("line 1" + std::string(10, ' '), 8), (std::vector<std::string>{"line 1  "}));
  EXPECT_EQ(WrapLine("ab    cd", 3), (std::vector<std::string>{"ab ", "cd"}));
  EXPECT_EQ(WrapLine("aaa   bbb", 3), (std::vector<std::string>{"aaa", "bbb"}));
  EXPECT_EQ(WrapLine("  ab cd", 4), (std::vector<std::string>{"  ab", "cd"})) << "indentation is no break";
  EXPECT_EQ(WrapLine("ab \x1b[1mcd", 3), (std::vector<std::string>{"ab", "\x1b[1mcd"})) << "styles stay";
  EXPECT_EQ(WrapLine("日本語日本", 4), (std::vector<std::string>{"日本", "語日", "本"}));
  auto styled = WrapLine("\x1b[1mone two\x1b[0m", 3);
  ASSERT_EQ(styled.size(), 2u);
  EXPECT_EQ(StripAnsi(styled[0]), "one");
  EXPECT_EQ(StripAnsi(styled[1]), "two");
  EXPECT_EQ(styled[0].rfind("\x1b[1m", 0), 0u);
}

TEST(WrapRanges, BreaksAtTheLastSpaceThatFitsAndInsideLongWords) {
  auto rows = WrapRanges("hello world foo", 11);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], std::make_pair(std::size_t{0}, std::size_t{11}));
  EXPECT_EQ(rows[1], std::make_pair(std::size_t{12}, std::size_t{15}));
  EXPECT_EQ(WrapRanges("abcdefgh", 3).size(), 3u);
  EXPECT_EQ(WrapRanges("", 5).size(), 1u);
}

// Key hints: a row ends only between two hints, so none is ever cut in two or lost.
TEST(JoinPieces, BreaksOnlyBetweenPieces) {
  const std::vector<std::string> hints = {"\x1b[1mEnter\x1b[0m save", "Esc back", "Ctrl+G preset"};
  EXPECT_EQ(JoinPieces(hints, "  ", 80), hints[0] + "  Esc back  Ctrl+G preset");
  EXPECT_EQ(JoinPieces(hints, "  ", 20), hints[0] + "  Esc back\nCtrl+G preset");  // 10 + 2 + 8 cells
  EXPECT_EQ(JoinPieces(hints, "  ", 5), hints[0] + "\nEsc back\nCtrl+G preset");
  EXPECT_EQ(JoinPieces(hints, " · ", 0), hints[0] + " · Esc back · Ctrl+G preset");
  EXPECT_EQ(JoinPieces({}, "  ", 10), "");
}

TEST(WindowAround, KeepsTheCurrentItemAndFillsTheRoom) {
  struct Case {
    std::vector<int> heights;
    int current, room, gap;
    ItemWindow window;
  } cases[] = {
      {{2, 2, 2, 2, 2}, 0, 0, 1, {0, 5}},  // no limit
      {{2, 2, 2, 2, 2}, 0, 8, 1, {0, 3}},  // 2+1+2+1+2
      {{2, 2, 2, 2, 2}, 4, 8, 1, {2, 5}},  // at the end: the ones before it
      {{2, 2, 2, 2, 2}, 2, 8, 1, {1, 4}},  // after it and before it in turn
      {{1, 3, 1, 1}, 2, 3, 0, {2, 4}},     // a tall item that does not fit is left out
      {{5}, 0, 2, 1, {0, 1}},              // the current item even when it alone is too tall
      {{1, 1, 1}, 9, 2, 0, {1, 3}},        // a cursor past the end is the last item
      {{}, 0, 10, 1, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowAround(c.heights, c.current, c.room, c.gap), c.window) << c.current << " in " << c.room << " rows";
  }
}

}  // namespace
}  // namespace zelvik::ui
