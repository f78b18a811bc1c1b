// Markdown rendering: the text each element shows, the colours and attributes it is drawn
// in, wrapping by display width, the shared renderer's rebuilds, and the fallbacks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "ui/markdown/emoji.h"
#include "ui/markdown/render.h"
#include "ui/markdown/renderer.h"
#include "ui/style/color.h"
#include "ui/style/sanitize.h"
#include "ui/style/width.h"

namespace zelvik::markdown {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// What the terminal would apply to one character: read back from the SGR sequences.
struct Look {
  // Colours are upper-case hex, as ApplySgr prints them; an empty string means the terminal
  // default.
  std::string fg, bg;  // "#RRGGBB" or ""
  bool bold = false, italic = false, underline = false, strike = false;
  // Defaulted equality compares whole looks; the operator<< below prints one when a comparison
  // fails.
  friend bool operator==(const Look&, const Look&) = default;
};

std::ostream& operator<<(std::ostream& os, const Look& l) {
  return os << "{fg " << l.fg << " bg " << l.bg << (l.bold ? " bold" : "") << (l.italic ? " italic" : "")
            << (l.underline ? " underline" : "") << (l.strike ? " strike" : "") << "}";
}

// substr(2, size - 3) takes what lies between "ESC[" and "m". That text is split at ';', with an
// empty field read as 0, so "ESC[m" resets as a terminal does.
void ApplySgr(std::string_view sequence, Look& look) {
  std::vector<int> params;
  std::string digits;
  for (char c : sequence.substr(2, sequence.size() - 3)) {
    if (c == ';') {
      params.push_back(digits.empty() ? 0 : std::stoi(digits));
      digits.clear();
    } else {
      digits += c;
    }
  }
  params.push_back(digits.empty() ? 0 : std::stoi(digits));
  // Parameters apply left to right, so "0;1" first resets and then sets bold.
  for (std::size_t i = 0; i < params.size(); ++i) {
    switch (params[i]) {
      case 0:
        look = Look{};
        break;
      case 1:
        look.bold = true;
        break;
      case 3:
        look.italic = true;
        break;
      case 4:
        look.underline = true;
        break;
      case 9:
        look.strike = true;
        break;
      // The three channel values after the selector are read, so 38;2;95;175;255 sets the
      // foreground to #5FAFFF. A shorter palette form fails the assertion.
      case 38:
      case 48: {
        ASSERT_LT(i + 4, params.size() + 0) << "only 24-bit colours expected";
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02X%02X%02X", params[i + 2], params[i + 3], params[i + 4]);
        (params[i] == 38 ? look.fg : look.bg) = hex;
        // Skips the selector and the three channel values.
        i += 4;
        break;
      }
      // Codes that turn off a single attribute are ignored, so only a full reset clears a look
      // here.
      default:
        break;
    }
  }
}

// Plain text of the rendering with the look of each of its characters' first bytes.
struct Decoded {
  std::string plain;
  std::vector<Look> looks;  // one per byte of `plain`

  // Returns the look of the first byte of the first match. On a miss it records a failure and
  // returns a default look instead of indexing out of range.
  Look At(std::string_view needle) const {
    auto pos = plain.find(needle);
    EXPECT_NE(pos, std::string::npos) << "no \"" << needle << "\" in\n" << plain;
    return pos == std::string::npos ? Look{} : looks[pos];
  }
  // True when every byte of `needle`'s first occurrence has the same look.
  bool Uniform(std::string_view needle) const {
    // A needle that is not found is never uniform.
    auto pos = plain.find(needle);
    if (pos == std::string::npos) return false;
    for (std::size_t i = pos; i < pos + needle.size(); ++i)
      if (!(looks[i] == looks[pos])) return false;
    return true;
  }
};

// Each escape is measured with EscapeLength, required to be SGR, and applied to the running look.
// Escapes are never copied into plain, so plain and looks stay aligned byte for byte.
Decoded Decode(std::string_view rendered) {
  Decoded d;
  Look look;
  for (std::size_t i = 0; i < rendered.size();) {
    if (rendered[i] == '\x1b') {
      auto n = ui::EscapeLength(rendered, i);
      auto sequence = rendered.substr(i, n);
      EXPECT_TRUE(sequence.size() >= 3 && sequence[1] == '[' && sequence.back() == 'm') << "non-SGR escape in output";
      ApplySgr(sequence, look);
      i += n;
      continue;
    }
    // The look resets at each line feed, so a row that fails to reopen its style reads as default
    // and the span checks catch it.
    if (rendered[i] == '\n') look = Look{};  // every row must open its own styles
    d.plain += rendered[i];
    d.looks.push_back(look);
    ++i;
  }
  return d;
}

// Splits at '\n' and keeps empty rows, so "a\n" gives {"a", ""}.
std::vector<std::string> Rows(std::string_view text) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (true) {
    auto end = text.find('\n', start);
    // With npos as the length, substr takes the rest of the text.
    rows.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return rows;
}

// The 256-colour palette entries of the style table, as 24-bit colours.
constexpr const char* k75 = "#5FAFFF";
constexpr const char* k99 = "#875FFF";
constexpr const char* k105 = "#8787FF";
constexpr const char* k117 = "#87D7FF";
constexpr const char* k147 = "#AFAFFF";
constexpr const char* k183 = "#D7AFFF";
constexpr const char* k189 = "#D7D7FF";
constexpr const char* k235 = "#262626";
constexpr const char* k236 = "#303030";
constexpr const char* k238 = "#444444";
constexpr const char* k252 = "#D0D0D0";

// Sets only the foreground and the three attributes; the background stays default.
Look Fg(const char* fg, bool bold = false, bool italic = false, bool underline = false) {
  Look l;
  l.fg = fg;
  l.bold = bold;
  l.italic = italic;
  l.underline = underline;
  return l;
}

class MarkdownTest : public ::testing::Test {
 protected:
  // Forcing true colour before each test makes every colour a 38;2 or 48;2 sequence that ApplySgr
  // can read.
  void SetUp() override { ui::SetColorProfile(ui::ColorProfile::TrueColor); }
};

// Each case renders at width 60 and compares the plain rows. For each span it checks both the look
// of its first byte and that every byte of the span shares that look.
TEST_F(MarkdownTest, ElementsShowTheirTextInTheirLook) {
  struct Span {
    const char* text;
    Look look;
  };
  struct Case {
    const char* markdown;
    std::vector<std::string> rows;  // plain text, trailing spaces trimmed
    std::vector<Span> spans;
  };
  // Strikethrough carries no colour of its own.
  Look strike;
  strike.strike = true;
  Look code = Fg(k183);
  code.bg = k236;
  // Levels five and six take the first level's look, with a blank row between the two headings.
  // Ordered lists keep their starting number, and nested items indent under the item text. Table
  // columns size by display width, and "---:" right-aligns, so 二 is padded to 名前's four columns.
  // Only known shortcodes become emoji, so times with colons stay. Two trailing spaces give a hard
  // break; a single newline becomes a space.
  const Case cases[] = {
      {"# One", {"One"}, {{"One", Fg(k117, true)}}},
      {"## Two", {"Two"}, {{"Two", Fg(k75, true)}}},
      {"### Three", {"Three"}, {{"Three", Fg(k105, true)}}},
      {"#### Four", {"Four"}, {{"Four", Fg(k147, true)}}},
      {"##### Five\n###### Six", {"Five", "", "Six"}, {{"Five", Fg(k117, true)}, {"Six", Fg(k117, true)}}},
      {"Setext\n======", {"Setext"}, {{"Setext", Fg(k117, true)}}},
      {"plain *em* and **strong** ~~gone~~",
       {"plain em and strong gone"},
       {{"plain", Look{}}, {"em", Fg(k189, false, true)}, {"strong", Fg(k183, true)}, {"gone", strike}}},
      {"run `x := 1` now", {"run x := 1 now"}, {{"x := 1", code}}},
      {"# Head with `code`",
       {"Head with code"},
       {{"Head", Fg(k117, true)},
        {"code",
         [] {
           // Inside a heading, inline code takes the code foreground and background but keeps the
           // heading's bold.
           Look l = Fg(k183, true);
           l.bg = k236;
           return l;
         }()}}},
      {"> quoted *words*",
       {"│ quoted words"},
       {{"│", Fg(k99, false, true)}, {"quoted", Fg(k99, false, true)}, {"words", Fg(k189, false, true)}}},
      {"> outer\n>\n> > inner", {"│ outer", "│", "│ │ inner"}, {{"inner", Fg(k99, false, true)}}},
      {"see [the site](https://example.com/a) now",
       {"see the site https://example.com/a now"},
       {{"the site", Fg(k75, true)}, {"https://example.com/a", Fg(k117, false, false, true)}}},
      {"bare https://example.com/b here",
       {"bare https://example.com/b here"},
       {{"https://example.com/b", Fg(k117, false, false, true)}}},
      {"- one\n- two\n  - nested\n    - deeper\n- three", {"one", "two", "  nested", "    deeper", "three"}, {}},
      {"3. three\n4. four\n   1) inner", {"3. three", "4. four", "     1) inner"}, {}},
      {"- [x] done\n- [ ] todo", {"[x] done", "[ ] todo"}, {}},
      {"- first\n\n- second", {"first", "", "second"}, {}},
      {"| a | 名前 |\n|---|---:|\n| 1 | 二 |", {" a │ 名前", "───┼──────", " 1 │   二"}, {{"┼", Look{}}}},
      {"above\n\n---\n\nbelow", {"above", "", std::string(60, ' '), "", "below"}, {}},
      {":rocket: launch :not_an_emoji: 10:30:00", {"🚀 launch :not_an_emoji: 10:30:00"}, {}},
      {"line one  \nline two", {"line one", "line two"}, {}},
      {"soft\nbreak", {"soft break"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markdown);
    auto rendered = Render(c.markdown, 60);
    auto decoded = Decode(rendered);
    auto rows = Rows(decoded.plain);
    // Row padding varies, so trailing spaces are trimmed. A row of only spaces becomes empty,
    // since npos + 1 wraps to 0.
    for (auto& row : rows) row.erase(row.find_last_not_of(' ') + 1);
    // The rule is checked on its own terms: its row is sixty box-drawing characters of three bytes
    // each, so the entry's rows value is never compared.
    if (std::string(c.markdown).starts_with("above")) {
      // The rule spans the wrap width.
      ASSERT_EQ(rows.size(), 5u);
      std::string rule;
      for (int i = 0; i < 60; ++i) rule += "─";
      EXPECT_EQ(rows[2], rule);
      // The rule is drawn in k238 alone, with no attributes.
      EXPECT_EQ(decoded.At("─"), Fg(k238));
      continue;
    }
    EXPECT_EQ(rows, c.rows);
    for (const auto& span : c.spans) {
      EXPECT_EQ(decoded.At(span.text), span.look) << span.text;
      EXPECT_TRUE(decoded.Uniform(span.text)) << span.text;
    }
  }
}

// At width 30, every row of the fenced block starts with a one-space margin. Everything after it,
// keywords included, is in k252 on k235, with no syntax colours. The tab becomes four spaces, and
// the long line is split across rows rather than dropped.
TEST_F(MarkdownTest, FencedCodeUsesOnlyItsTwoColoursAndCutsLongLines) {
  const std::string longLine = "let value = compute(alpha, beta, gamma, delta);";
  auto rendered = Render("```rust\nfn main() {\n\t" + longLine + "\n}\n```", 30);
  auto decoded = Decode(rendered);
  Look code = Fg(k252);
  code.bg = k235;
  auto rows = Rows(decoded.plain);
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0].substr(0, 12), " fn main() {");
  std::string joined;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_LE(ui::StringWidth(rows[i]), 30) << rows[i];
    EXPECT_EQ(rows[i][0], ' ') << "margin";
    // Every character after the margin, keywords included, is in the code colours.
    for (std::size_t b = 1; b < rows[i].size(); ++b)
      EXPECT_EQ(decoded.looks[decoded.plain.find(rows[i]) + b], code) << rows[i];
    // Margins are removed before joining. Removing every space afterwards makes the check blind to
    // where each row break fell.
    joined += rows[i].substr(1);
  }
  // Nothing of the long line is lost, only cut (the tab became four spaces).
  EXPECT_THAT(joined, HasSubstr("    let value = compute(alpha, b"));
  std::string compact;
  for (char ch : joined)
    if (ch != ' ') compact += ch;
  EXPECT_THAT(compact, HasSubstr("letvalue=compute(alpha,beta,gamma,delta);"));
}

// At each width every row fits and holds only whole UTF-8 characters; SanitizeForDisplay would
// alter a row ending in half a character. Bold must reopen on every row the phrase wraps onto.
TEST_F(MarkdownTest, WrapsByDisplayWidthWithoutSplittingCharactersOrStyles) {
  const std::string text =
      "Plain words then **a long bold phrase that must wrap across rows** and 日本語の文章が続きます "
      "with emoji 😀😀😀😀 and a [link text](https://example.com/very/long/path/that/keeps/going/on).";
  for (int width : {20, 27, 33, 60}) {
    SCOPED_TRACE(width);
    auto rendered = Render(text, width);
    auto decoded = Decode(rendered);
    for (const auto& row : Rows(rendered)) {
      EXPECT_LE(ui::StringWidth(row), width) << row;
      // Nothing but whole characters: the row is valid UTF-8 on its own.
      EXPECT_EQ(ui::SanitizeForDisplay(ui::StripAnsi(row)), ui::StripAnsi(row));
    }
    // The bold phrase keeps its look on every row it spans.
    for (const char* word : {"bold", "phrase", "must", "wrap", "across", "rows"})
      EXPECT_EQ(decoded.At(word), Fg(k183, true)) << word;
    // A plain emoji is left in the default foreground.
    EXPECT_EQ(decoded.At("😀").fg, "");
  }
}

// Widths below 20 are raised to 20, so at width 5 the first row holds 19 columns: four words and
// three spaces.
TEST_F(MarkdownTest, NarrowWidthsWrapAtTwentyColumns) {
  auto rows = Rows(ui::StripAnsi(Render("aaaa bbbb cccc dddd eeee ffff", 5)));
  EXPECT_EQ(rows, (std::vector<std::string>{"aaaa bbbb cccc dddd", "eeee ffff"}));
}

// RendererBuilds counts builds of the shared renderer, which is kept for the last width and
// rebuilt only when a call asks for another. An empty text returns "" without building. Widths 5
// and 20 are separate keys although both wrap at 20, so 42, 5 and 20 in turn give start + 1, + 2
// and + 3.
TEST_F(MarkdownTest, RendererIsRebuiltOnlyWhenTheWidthChanges) {
  Render("warm up", 41);
  const int start = RendererBuilds();
  Render("again", 41);
  Render("and again", 41);
  EXPECT_EQ(RendererBuilds(), start);
  EXPECT_EQ(Render("", 99), "");
  EXPECT_EQ(RendererBuilds(), start) << "an empty text builds nothing";
  Render("other width", 42);
  EXPECT_EQ(RendererBuilds(), start + 1);
  // 5 and 20 both wrap at 20 columns, but they are different widths.
  Render("tiny", 5);
  Render("floor", 20);
  EXPECT_EQ(RendererBuilds(), start + 3);
  Render("floor", 20);
  EXPECT_EQ(RendererBuilds(), start + 3);
}

// Four threads use widths 20, 30, 40 and 50, fifty times each. Each result is compared with a
// renderer built privately for that width; a mismatch means a caller was served another thread's
// width. The count is atomic because the threads share it.
TEST_F(MarkdownTest, ConcurrentCallersAlternatingWidthsGetTheirOwnWidth) {
  std::vector<std::thread> threads;
  threads.reserve(4);
  std::atomic<int> wrong{0};
  const std::string text = "word word word word word word word word word word word word";
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const int width = 20 + 10 * t;
      for (int i = 0; i < 50; ++i) {
        auto expected = Renderer::Build(width).value().Render(text).value;
        if (Render(text, width) != expected) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Five hundred quote markers, and three hundred list items each nested two spaces deeper, both go
// past the depth the walk draws. The shared Render then returns the input unchanged, while
// Renderer::Render reports err.
TEST_F(MarkdownTest, TextTheRendererCannotDrawComesBackUnchanged) {
  // Nesting deeper than the walk draws.
  std::string deep(500, '>');
  deep += " bottom";
  EXPECT_EQ(Render(deep, 40), deep);
  std::string lists;
  for (int i = 0; i < 300; ++i) lists += std::string(static_cast<std::size_t>(i) * 2, ' ') + "- item\n";
  EXPECT_EQ(Render(lists, 40), lists);
  // A renderer built directly reports the failure instead.
  auto renderer = Renderer::Build(40);
  ASSERT_FALSE(renderer.error());
  EXPECT_TRUE(renderer.value().Render(deep).err);
}

TEST_F(MarkdownTest, EscapeSequencesInTheInputNeverReachTheOutput) {
  const std::string hostile =
      "# Title\x1b]0;pwned\x07\n\n"
      "text \x1b[2J\x1b[H clears \x1b]52;c;SGVsbG8=\x07 clipboard \xc2\x9b"
      "31m c1\n\n"
      "```\ncode \x1b[31mred\x1b[0m \x1bP+q\x1b\\ end\x07\x08\r\n```\n\n"
      "| a\x1b[5m | b |\n|---|---|\n| \x1b]8;;http://evil\x07x | y |\n\n"
      "> quote \x1b(0 \x1b[?1049h";
  // The too-deep document puts the plain-text fallback through the same checks.
  const std::string deep = std::string(300, '>') + " \x1b]52;c;eA==\x07 deep";
  for (const std::string& text : {hostile, deep}) {
    auto rendered = Render(text, 40);
    // Once the SGR styling is removed, no ESC may remain, nor the UTF-8 form of C1 CSI, nor any
    // byte below space other than LF.
    static const std::regex sgr("\x1b\\[[0-9;]*m");
    const std::string withoutSgr = std::regex_replace(rendered, sgr, "");
    EXPECT_EQ(withoutSgr.find('\x1b'), std::string::npos) << withoutSgr;
    EXPECT_THAT(withoutSgr, Not(HasSubstr("\xc2\x9b")));
    for (unsigned char c : withoutSgr) EXPECT_TRUE(c >= 0x20 || c == '\n') << int(c);
  }
  // Text between the removed sequences is still shown.
  EXPECT_THAT(ui::StripAnsi(Render(hostile, 40)), HasSubstr("clipboard"));
}

// True when the only escape sequences in `rendered` are SGR styling and it holds no other
// C0 control (line feed aside) and no C1 control, raw or UTF-8 encoded.
::testing::AssertionResult OnlyOwnStyling(std::string_view rendered) {
  // Walks the rendering as Decode does, but returns a failure naming the first escape or byte that
  // is not allowed.
  for (std::size_t i = 0; i < rendered.size();) {
    const unsigned char c = static_cast<unsigned char>(rendered[i]);
    if (c == 0x1b) {
      const auto n = ui::EscapeLength(rendered, i);
      const auto sequence = rendered.substr(i, n);
      if (!std::regex_match(std::string(sequence), std::regex("\x1b\\[[0-9;]*m")))
        return ::testing::AssertionFailure() << "escape " << text::Quote(sequence) << " at " << i;
      i += n;
      continue;
    }
    // DEL is counted as a control alongside C0.
    if ((c < 0x20 && c != '\n') || c == 0x7f)
      return ::testing::AssertionFailure() << "control " << int(c) << " at " << i;
    // In UTF-8 a C1 control is 0xC2 followed by a byte from 0x80 to 0x9F.
    if (c == 0xc2 && i + 1 < rendered.size() && static_cast<unsigned char>(rendered[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(rendered[i + 1]) <= 0x9f)
      return ::testing::AssertionFailure() << "C1 control at " << i;
    // A continuation byte at the start, or right after an ASCII byte, belongs to no character: a
    // raw C1 or a stray byte. After a lead or another continuation byte it is accepted.
    if (c >= 0x80 && c < 0xc0 && (i == 0 || static_cast<unsigned char>(rendered[i - 1]) < 0x80))
      return ::testing::AssertionFailure() << "stray byte " << int(c) << " at " << i;
    ++i;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(MarkdownTest, CharacterReferencesNeverBecomeControls) {
  // The parser decodes references after any input filter could look: every element that
  // carries text or an address is tried, with ESC, BEL and C1 controls spelled as
  // references, and with a reference that only forms once a control is removed.
  const std::vector<std::string> documents = {
      "plain &#27;]52;c;SGVsbG8=&#7; clipboard",
      "# head &#x1b;]0;title&#x07; ing",
      "*emph &#155;31m* and **strong &#x9b;2J** and ~~gone &#x85;~~",
      "| a &#27;[5m | b |\n|---|---|\n| &#x9b;1m x | &#27;]8;;http://evil&#7;y |",
      "[label &#27;c](http://a&#27;]52;c;eA==&#7;b \"title&#27;\") and ![img&#27;](x&#x9b;y)",
      "<http://auto&#27;[31m.example> and www.example.com/&#x1b;[1m",
      "> quote &#27;[?1049h\n>\n> - item &#x9b;?25l\n> - [ ] task &#27;c",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): split so the escape ends before "7".
      "&#2\x1b"
      "7;]0;formed&#7; after removal",
      "<span title=\"&#27;\">inline html</span>\n\n<div>\n&#27;]0;x&#7; \x1b]0;raw\x07\n</div>",
      "`code &#27; stays literal` and\n\n```\nfenced \x1b[31m &#27;\n```",
      "term &#127; del &#0; nul &#x80; pad &#xD800; surrogate",
      // Tabs move the cursor: inline HTML and link labels keep none.
      "a <b\tc> d and [x\ty](http://e) and `\t`",
      // Too deep to draw: the plain-text fallback, whose tabs must not reach the terminal.
      std::string(80, '>') + " deep &#27;\n\n---\n\tT\x1a &#155;",
  };
  // Each document is rendered at four widths, including the extreme of one column.
  for (const auto& document : documents) {
    for (int width : {1, 20, 37, 300}) {
      SCOPED_TRACE(document + " @" + std::to_string(width));
      const std::string rendered = Render(document, width);
      EXPECT_TRUE(OnlyOwnStyling(rendered)) << text::Quote(rendered);
    }
  }
  // The visible text around the removed controls is still there.
  const auto shown = ui::StripAnsi(Render(documents[3], 60));
  EXPECT_THAT(shown, HasSubstr("http://evil"));
  const auto link = ui::StripAnsi(Render(documents[4], 60));
  EXPECT_THAT(link, HasSubstr("label"));
  EXPECT_THAT(link, HasSubstr("http://ab"));
}

// At width 39, ten columns still draw as a grid but eleven become lines of text. Even 65000
// columns must render with every row within the width.
TEST_F(MarkdownTest, TablesWiderThanTheScreenBecomeLinesOfText) {
  struct Case {
    int columns, width;
    bool grid;
  };
  for (const Case& c : {Case{5, 40, true}, Case{8, 60, true}, Case{10, 39, true}, Case{11, 39, false},
                        Case{30, 40, false}, Case{300, 80, false}, Case{65000, 120, false}}) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns @" + std::to_string(c.width));
    std::string header, rule, body;
    for (int i = 0; i < c.columns; ++i) {
      header += "| h" + std::to_string(i) + " ";
      rule += "|---";
      body += "| v" + std::to_string(i) + " ";
    }
    const std::string rendered = Render(header + "|\n" + rule + "|\n" + body + "|\n", c.width);
    const auto rows = Rows(ui::StripAnsi(rendered));
    for (const auto& row : rows) ASSERT_LE(ui::StringWidth(row), c.width) << row;
    const std::string shown = ui::StripAnsi(rendered);
    EXPECT_EQ(shown.find("┼") != std::string::npos, c.grid) << shown.substr(0, 400);
    // Every cell's text is shown, whichever way the table is drawn (a grid whose cells are
    // narrower than their text wraps inside them, so only roomy grids are read whole).
    if (c.grid && c.width < c.columns * 7) continue;
    std::string compact;
    for (char ch : shown)
      if (ch != ' ' && ch != '\n') compact += ch;
    // With spaces and line feeds removed, wrapped cell text reads as one run; the first header and
    // the last value must both appear.
    EXPECT_THAT(compact, HasSubstr("h0"));
    EXPECT_THAT(compact, HasSubstr("v" + std::to_string(c.columns - 1)));
  }
}

// Twenty thousand asterisks on each side nest emphasis far past the depth limit inside the link
// label. The output must still carry only its own styling and keep the text after the link.
TEST_F(MarkdownTest, LinksAroundDeepEmphasisStillRender) {
  // The link's own text is read before the walk's depth check; it has a bound of its own.
  const std::string inner = std::string(20000, '*') + "x" + std::string(20000, '*');
  const std::string document = "[" + inner + "](http://example.com) tail";
  const std::string rendered = Render(document, 60);
  EXPECT_TRUE(OnlyOwnStyling(rendered));
  EXPECT_THAT(ui::StripAnsi(rendered), HasSubstr("tail"));
}

// CR LF becomes LF while tab and LF stay, and BEL, BS, NUL and DEL go. Whole CSI, OSC (ended by
// BEL or ST), DCS and two-byte ESC sequences are removed. The UTF-8 C1 CSI goes alone, leaving its
// parameters as text. A raw 0x9B becomes U+FFFD, and an unterminated OSC takes the rest of the
// text with it.
TEST(Sanitize, RemovesControlsAndSequencesKeepsText) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain text", "plain text"},
      {"tab\tand\nline", "tab\tand\nline"},
      {"cr\r\nlf", "cr\nlf"},
      {"bell\x07 bs\x08 nul" + std::string(1, '\0') + "!", "bell bs nul!"},
      {"a\x1b[31mred\x1b[0m", "ared"},
      {"title\x1b]0;evil\x07 after", "title after"},
      {"clip\x1b]52;c;SGk=\x1b\\ after", "clip after"},
      {"dcs\x1bP1$r\x1b\\ x", "dcs x"},
      {"two\x1b"
       "7byte",
       "twobyte"},
      {"c1 \xc2\x9b"
       "31m",
       "c1 31m"},
      {"raw \x9b"
       "x",
       "raw \xef\xbf\xbd"
       "x"},
      {"del\x7f!", "del!"},
      {"Привет 日本 😀", "Привет 日本 😀"},
      {"unfinished \x1b]0;never ended", "unfinished "},
  };
  // Quote prints the input escaped when a case fails.
  for (const auto& c : cases) EXPECT_EQ(ui::SanitizeForDisplay(c.in), c.out) << text::Quote(c.in);
}

// Only known lowercase names are replaced, "+1" included, and codes may sit side by side. Unknown,
// empty and capitalised codes stay as written, and EmojiFor gives "" for an unknown name.
TEST(Emoji, ShortCodesBecomeEmoji) {
  EXPECT_EQ(ReplaceEmojiShortcodes(":tada: done :+1::fire:"), "🎉 done 👍🔥");
  EXPECT_EQ(ReplaceEmojiShortcodes("a:b:c :: :Rocket:"), "a:b:c :: :Rocket:");
  EXPECT_EQ(EmojiFor("warning"), "⚠️");
  EXPECT_EQ(EmojiFor("nope"), "");
}

}  // namespace
}  // namespace zelvik::markdown
