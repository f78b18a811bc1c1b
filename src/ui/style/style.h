// Style: a value describing how a block of text is drawn — colours, text attributes,
// padding, border, margins, size and alignment — and Render, which draws text with it.
//
// Styles are immutable values; every setter returns a changed copy, so shared styles can
// be handed around and specialised freely:
//     Style card = Style().Background("#151024").Border(RoundedBorder()).Padding(1, 2);
//     std::string box = card.Width(40).Render("hello");
//
// Size rules: Width and Height include the padding but not the border or the margins;
// text wider than Width minus the horizontal padding is word-wrapped. Without a Width the
// block is as wide as its widest line.
#pragma once

#include <string>
#include <string_view>

#include "ui/style/border.h"
#include "ui/style/color.h"

namespace zelvik::ui {

// Where a block sits along an axis: 0 is left/top, 1 is right/bottom, 0.5 the middle.
using Position = double;
inline constexpr Position Left = 0.0;
inline constexpr Position Top = 0.0;
inline constexpr Position Center = 0.5;
inline constexpr Position Right = 1.0;
inline constexpr Position Bottom = 1.0;

struct Sides {
  int top = 0, right = 0, bottom = 0, left = 0;
};

class Style {
 public:
  Style() = default;

  // Colours and text attributes.
  Style Foreground(Color c) const;
  Style Background(Color c) const;
  Style Bold(bool on = true) const;
  Style Italic(bool on = true) const;
  Style Underline(bool on = true) const;
  Style Faint(bool on = true) const;
  Style Reverse(bool on = true) const;
  Style Strikethrough(bool on = true) const;

  // Padding and margins, CSS-like: (all), (vertical, horizontal), (top, right, bottom, left).
  Style Padding(int all) const { return Padding(all, all, all, all); }
  Style Padding(int vertical, int horizontal) const { return Padding(vertical, horizontal, vertical, horizontal); }
  Style Padding(int top, int right, int bottom, int left) const;
  Style PaddingLeft(int n) const;
  Style PaddingRight(int n) const;
  Style PaddingTop(int n) const;
  Style PaddingBottom(int n) const;
  Style Margin(int all) const { return Margin(all, all, all, all); }
  Style Margin(int vertical, int horizontal) const { return Margin(vertical, horizontal, vertical, horizontal); }
  Style Margin(int top, int right, int bottom, int left) const;

  // A border on all four sides (or the sides chosen) drawn in its own colours.
  Style Border(const ui::Border& border) const;
  Style Border(const ui::Border& border, bool top, bool right, bool bottom, bool left) const;
  Style BorderForeground(Color c) const;
  Style BorderBackground(Color c) const;

  // Size and alignment. 0 means "as the content needs".
  Style Width(int cells) const;
  Style Height(int lines) const;
  Style MaxWidth(int cells) const;
  Style MaxHeight(int lines) const;
  Style Align(Position horizontal) const;
  Style AlignVertical(Position vertical) const;

  // Reading a style back (tests and derived styles).
  Color GetForeground() const { return fg_; }
  Color GetBackground() const { return bg_; }
  Color GetBorderForeground() const { return borderFg_; }
  Color GetBorderBackground() const { return borderBg_; }
  bool GetBold() const { return bold_; }
  bool GetItalic() const { return italic_; }
  bool GetUnderline() const { return underline_; }
  Sides GetPadding() const { return padding_; }
  Sides GetMargin() const { return margin_; }
  const ui::Border& GetBorder() const { return border_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }

  // Cells the frame (padding and border, not margins) adds around the content.
  int HorizontalFrameSize() const;
  int VerticalFrameSize() const;

  // Draws `text` (any number of lines, possibly already styled) as a block.
  std::string Render(std::string_view text) const;

  // The SGR sequence that switches this style's colours and attributes on under the current
  // colour profile ("" when the style has none).
  std::string SgrPrefix() const;

 private:
  Color fg_, bg_, borderFg_, borderBg_;
  bool bold_ = false, italic_ = false, underline_ = false, faint_ = false, reverse_ = false, strike_ = false;
  Sides padding_, margin_;
  ui::Border border_;
  bool borderTop_ = false, borderRight_ = false, borderBottom_ = false, borderLeft_ = false;
  int width_ = 0, height_ = 0, maxWidth_ = 0, maxHeight_ = 0;
  Position alignH_ = Left, alignV_ = Top;
};

// The reset sequence that ends any style.
inline constexpr std::string_view kResetSgr = "\x1b[0m";

}  // namespace zelvik::ui
