// The look of rendered Markdown: the colours and attributes of each element, given as
// numbers of the 256-colour terminal palette so answers look the same whatever theme the
// rest of the interface wears.
#pragma once

#include <string>

#include "ui/style/color.h"

namespace zelvik::markdown {

// Colours and attributes of a stretch of text. An unset colour lets the surrounding
// element's colour show through (see Over).
struct TextStyle {
  ui::Color fg, bg;
  bool bold = false, italic = false, underline = false, strike = false;

  // This style laid over `base`: colours set here win, attributes add up.
  TextStyle Over(const TextStyle& base) const;
  bool Plain() const { return !fg.Set() && !bg.Set() && !bold && !italic && !underline && !strike; }
  // The SGR sequence switching this style on under the current colour profile.
  std::string Sgr() const;

  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// The colour of entry `index` (16..255) of the xterm palette; other numbers give no colour.
ui::Color PaletteColor(int index);
// A style from palette numbers written as text ("117"); an empty text means no colour.
TextStyle PaletteStyle(const char* fg, const char* bg = "");

struct StyleTable {
  TextStyle blockQuote;
  int blockQuoteIndent = 0;
  std::string blockQuoteToken;
  TextStyle heading;    // every level, under the level's own
  TextStyle levels[7];  // [1]..[6]; unset levels use `heading` alone
  TextStyle code;       // inline code
  TextStyle codeBlock;
  int codeBlockMargin = 0;
  std::string tableCenterSeparator, tableColumnSeparator, tableRowSeparator;
  TextStyle definitionDescription;
  TextStyle emph, strong, strikethrough;
  TextStyle horizontalRule;
  TextStyle link, linkText;
};

// The program's own table.
StyleTable ZelvikStyle();

}  // namespace zelvik::markdown
