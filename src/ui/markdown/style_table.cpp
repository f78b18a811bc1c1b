// The program's Markdown style table and the palette arithmetic behind it.
#include "ui/markdown/style_table.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "ui/style/style.h"

namespace zelvik::markdown {
namespace {

// Each component is masked to its low byte, so every one prints as exactly two hex digits and
// "#RRGGBB" fills seven of the eight bytes, leaving room for the terminating NUL.
std::string Hex(int r, int g, int b) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", r & 0xff, g & 0xff, b & 0xff);
  return buffer;
}

}  // namespace

// A colour set here wins over the base colour, but attributes are OR-ed together. So a style laid
// over a bold base stays bold, and no override can switch an inherited attribute off.
TextStyle TextStyle::Over(const TextStyle& base) const {
  TextStyle out = *this;
  if (!out.fg.Set()) out.fg = base.fg;
  if (!out.bg.Set()) out.bg = base.bg;
  out.bold = bold || base.bold;
  out.italic = italic || base.italic;
  out.underline = underline || base.underline;
  out.strike = strike || base.strike;
  return out;
}

std::string TextStyle::Sgr() const {
  return ui::Style()
      .Foreground(fg)
      .Background(bg)
      .Bold(bold)
      .Italic(italic)
      .Underline(underline)
      .Strikethrough(strike)
      .SgrPrefix();
}

// Indices 232..255 are a grey ramp in steps of 10 (232 gives 8, #080808; 255 gives 238, #EEEEEE).
// Indices 16..231 are a 6x6x6 cube split into base-6 digits: 117 gives cube 101, whose digits are
// 2, 4 and 5, giving #87D7FF.
ui::Color PaletteColor(int index) {
  // Only the 240 fixed entries: the sixteen basic colours differ from terminal to terminal,
  // so they have no colour to name here.
  if (index < 16 || index > 255) return {};
  if (index >= 232) {
    const int level = 8 + 10 * (index - 232);
    return ui::Color(Hex(level, level, level));
  }
  static constexpr std::array<int, 6> kCube{0, 95, 135, 175, 215, 255};
  const int cube = index - 16;
  return ui::Color(Hex(kCube[cube / 36], kCube[(cube / 6) % 6], kCube[cube % 6]));
}

// Both pointers are dereferenced, so neither may be null. atoi turns non-numeric text into 0,
// which is below 16 and therefore gives an unset colour, not an error.
TextStyle PaletteStyle(const char* fg, const char* bg) {
  TextStyle style;
  if (*fg) style.fg = PaletteColor(std::atoi(fg));
  if (*bg) style.bg = PaletteColor(std::atoi(bg));
  return style;
}

StyleTable ZelvikStyle() {
  // Takes the style by value and returns the changed copy, so it can wrap a PaletteStyle call
  // directly.
  auto bold = [](TextStyle s) {
    s.bold = true;
    return s;
  };
  auto italic = [](TextStyle s) {
    s.italic = true;
    return s;
  };
  StyleTable t;
  t.blockQuote = italic(PaletteStyle("99"));
  t.blockQuoteIndent = 1;
  t.blockQuoteToken = "│ ";
  t.heading = bold(PaletteStyle("117"));
  // levels[5] and levels[6] stay default, so headings at those levels take their look from
  // `heading` alone.
  t.levels[1] = bold(PaletteStyle("117"));
  t.levels[2] = bold(PaletteStyle("75"));
  t.levels[3] = bold(PaletteStyle("105"));
  t.levels[4] = bold(PaletteStyle("147"));
  t.code = PaletteStyle("183", "236");
  t.codeBlock = PaletteStyle("252", "235");
  t.codeBlockMargin = 1;
  t.tableCenterSeparator = "┼";
  t.tableColumnSeparator = "│";
  t.tableRowSeparator = "─";
  t.definitionDescription = PaletteStyle("105");
  t.emph = italic(PaletteStyle("189"));
  t.strong = bold(PaletteStyle("183"));
  // Strikethrough gets no colour, so Over lets the surrounding text's colours show through.
  t.strikethrough.strike = true;
  t.horizontalRule = PaletteStyle("238");
  t.link = PaletteStyle("117");
  t.link.underline = true;
  t.linkText = bold(PaletteStyle("75"));
  return t;
}

}  // namespace zelvik::markdown
