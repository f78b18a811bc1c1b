// Drawing text as a styled block: wrap, colour, align, pad, size, border, margin.
#include "ui/style/style.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/style/layout.h"
#include "ui/style/width.h"
#include "ui/style/wrap.h"

namespace zelvik::ui {
namespace {

// Empty parameters produce no sequence at all, rather than "\x1b[m", which a terminal takes as a
// reset.
std::string Sgr(const std::string& params) { return params.empty() ? "" : "\x1b[" + params + "m"; }

// Skips empty parts and joins the rest with ';'.
void AddParam(std::string& params, std::string_view p) {
  if (p.empty()) return;
  if (!params.empty()) params += ';';
  params += p;
}

std::string ColorSgr(const Color& fg, const Color& bg) {
  // The profile is read on every call, so a SetColorProfile change affects every later render.
  auto profile = CurrentColorProfile();
  std::string params;
  AddParam(params, fg.SgrParams(false, profile));
  AddParam(params, bg.SgrParams(true, profile));
  return Sgr(params);
}

// Inner text may end its own styling with a reset; switching our style back on after
// each reset keeps the block's background and colours continuous.
std::string ReapplyAfterResets(std::string_view line, const std::string& sgr) {
  std::string out;
  out.reserve(line.size() + sgr.size());
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '\x1b') {
      std::size_t n = EscapeLength(line, i);
      auto seq = line.substr(i, n);
      out.append(seq);
      // Only the two exact reset forms trigger reapplication; a combined sequence such as
      // "\x1b[0;1m" is copied through without it.
      if (seq == "\x1b[0m" || seq == "\x1b[m") out += sgr;
      i += n;
    } else {
      auto next = line.find('\x1b', i);
      if (next == std::string_view::npos) next = line.size();
      out.append(line.substr(i, next - i));
      i = next;
    }
  }
  return out;
}

// Tabs become four spaces rather than moving to tab stops, and '\r' is dropped, so "a\r\nb" gives
// "a" and "b". There is always at least one line.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(std::move(current));
      current.clear();
    } else if (c == '\t') {
      current += "    ";
    } else if (c != '\r') {
      current += c;
    }
  }
  lines.push_back(std::move(current));
  return lines;
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  // A count of zero or less gives an empty string.
  if (n <= 0) return out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out.append(s);
  return out;
}

}  // namespace

// Each setter copies the style and replaces one field with the value as given. These setters do
// not clamp, unlike the four-side Padding and Margin.
#define ZELVIK_STYLE_SETTER(Name, Type, field) \
  Style Style::Name(Type v) const {            \
    Style s = *this;                           \
    s.field = v;                               \
    return s;                                  \
  }
ZELVIK_STYLE_SETTER(Foreground, Color, fg_)
ZELVIK_STYLE_SETTER(Background, Color, bg_)
ZELVIK_STYLE_SETTER(Bold, bool, bold_)
ZELVIK_STYLE_SETTER(Italic, bool, italic_)
ZELVIK_STYLE_SETTER(Underline, bool, underline_)
ZELVIK_STYLE_SETTER(Faint, bool, faint_)
ZELVIK_STYLE_SETTER(Reverse, bool, reverse_)
ZELVIK_STYLE_SETTER(Strikethrough, bool, strike_)
ZELVIK_STYLE_SETTER(PaddingLeft, int, padding_.left)
ZELVIK_STYLE_SETTER(PaddingRight, int, padding_.right)
ZELVIK_STYLE_SETTER(PaddingTop, int, padding_.top)
ZELVIK_STYLE_SETTER(PaddingBottom, int, padding_.bottom)
ZELVIK_STYLE_SETTER(BorderForeground, Color, borderFg_)
ZELVIK_STYLE_SETTER(BorderBackground, Color, borderBg_)
ZELVIK_STYLE_SETTER(Width, int, width_)
ZELVIK_STYLE_SETTER(Height, int, height_)
ZELVIK_STYLE_SETTER(MaxWidth, int, maxWidth_)
ZELVIK_STYLE_SETTER(MaxHeight, int, maxHeight_)
ZELVIK_STYLE_SETTER(Align, Position, alignH_)
ZELVIK_STYLE_SETTER(AlignVertical, Position, alignV_)
#undef ZELVIK_STYLE_SETTER

Style Style::Padding(int top, int right, int bottom, int left) const {
  Style s = *this;
  // Negative sides become 0.
  s.padding_ = {std::max(top, 0), std::max(right, 0), std::max(bottom, 0), std::max(left, 0)};
  return s;
}

Style Style::Margin(int top, int right, int bottom, int left) const {
  Style s = *this;
  s.margin_ = {std::max(top, 0), std::max(right, 0), std::max(bottom, 0), std::max(left, 0)};
  return s;
}

Style Style::Border(const ui::Border& border) const { return Border(border, true, true, true, true); }

Style Style::Border(const ui::Border& border, bool top, bool right, bool bottom, bool left) const {
  Style s = *this;
  s.border_ = border;
  s.borderTop_ = top;
  s.borderRight_ = right;
  s.borderBottom_ = bottom;
  s.borderLeft_ = left;
  return s;
}

int Style::HorizontalFrameSize() const {
  bool hasBorder = !border_.Empty();
  // A border side counts only when the border set is non-empty and that side is on.
  return padding_.left + padding_.right + (hasBorder && borderLeft_ ? StringWidth(border_.left) : 0) +
         (hasBorder && borderRight_ ? StringWidth(border_.right) : 0);
}

int Style::VerticalFrameSize() const {
  bool hasBorder = !border_.Empty();
  // A top or bottom border adds one line each.
  return padding_.top + padding_.bottom + (hasBorder && borderTop_ ? 1 : 0) + (hasBorder && borderBottom_ ? 1 : 0);
}

std::string Style::SgrPrefix() const {
  auto profile = CurrentColorProfile();
  std::string params;
  if (bold_) AddParam(params, "1");
  if (faint_) AddParam(params, "2");
  if (italic_) AddParam(params, "3");
  if (underline_) AddParam(params, "4");
  if (reverse_) AddParam(params, "7");
  if (strike_) AddParam(params, "9");
  AddParam(params, fg_.SgrParams(false, profile));
  AddParam(params, bg_.SgrParams(true, profile));
  return Sgr(params);
}

// The steps run in a fixed order: split, wrap to the inner width, measure, align within padding,
// pad to Height, cut to MaxHeight, border, margins, and last MaxWidth per row. Each step works on
// the rows the previous step produced.
std::string Style::Render(std::string_view text) const {
  // A style that changes nothing leaves text alone (the common case for containers).
  const bool plain = !fg_.Set() && !bg_.Set() && !bold_ && !italic_ && !underline_ && !faint_ && !reverse_ &&
                     !strike_ && width_ <= 0 && height_ <= 0 && maxWidth_ <= 0 && maxHeight_ <= 0 &&
                     padding_.top + padding_.right + padding_.bottom + padding_.left == 0 &&
                     margin_.top + margin_.right + margin_.bottom + margin_.left == 0 && border_.Empty();
  // The fast path needs a plain style, no tab or '\r', and lines of one width. Plain "ab\nabc"
  // still goes through padding, so "ab" gains a trailing space.
  if (plain && text.find_first_of("\t\r") == std::string_view::npos) {
    // Lines are still padded to one width, as for any block.
    bool ragged = false;
    int first = -1;
    for (auto line : Lines(text)) {
      int w = StringWidth(line);
      if (first < 0) first = w;
      if (w != first) {
        ragged = true;
        break;
      }
    }
    if (!ragged) return std::string(text);
  }
  std::vector<std::string> lines = SplitLines(text);

  int innerWidth = 0;  // the content's width, inside the padding
  if (width_ > 0) {
    // Width 40 with 2 cells of padding on each side leaves 36 cells for the text, which each line
    // is wrapped to with WrapLine.
    innerWidth = std::max(width_ - padding_.left - padding_.right, 0);
    std::vector<std::string> wrapped;
    for (auto& line : lines)
      for (auto& row : WrapLine(line, innerWidth)) wrapped.push_back(std::move(row));
    lines = std::move(wrapped);
  }
  std::vector<int> widths;
  widths.reserve(lines.size());
  int contentWidth = 0;
  for (auto& line : lines) {
    widths.push_back(StringWidth(line));
    contentWidth = std::max(contentWidth, widths.back());
  }
  // Without a Width, the content decides: the inner width is the widest line.
  if (width_ <= 0) innerWidth = contentWidth;

  const std::string textSgr = SgrPrefix();
  // The fill carries only the background, so padding and alignment spaces get no underline, bold
  // or foreground.
  const std::string fillSgr = ColorSgr(Color(), bg_);
  auto fill = [&fillSgr](int n) -> std::string {
    if (n <= 0) return "";
    std::string spaces(static_cast<std::size_t>(n), ' ');
    // Each run of fill spaces is closed with a reset, so its background does not reach the text
    // that follows.
    return fillSgr.empty() ? spaces : fillSgr + spaces + std::string(kResetSgr);
  };

  const int blockWidth = padding_.left + innerWidth + padding_.right;
  std::vector<std::string> rows;
  rows.reserve(lines.size() + static_cast<std::size_t>(padding_.top + padding_.bottom));
  for (int i = 0; i < padding_.top; ++i) rows.push_back(fill(blockWidth));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The max keeps the gap at 0 for a line that is still wider than the inner width.
    int gap = std::max(innerWidth - widths[i], 0);
    // The ends use lround, and an interior position uses gap/2: a gap of 5 at Center gives 2
    // spaces left and 3 right, and at Right gives 5 left.
    int leftGap = static_cast<int>(std::lround(gap * std::clamp(alignH_, 0.0, 1.0)));
    // Centred text with an odd gap leans left, as people expect.
    if (alignH_ > 0 && alignH_ < 1) leftGap = gap / 2;
    std::string row = fill(padding_.left + leftGap);
    // An empty line gets fill only, with no SGR around nothing.
    if (!lines[i].empty()) {
      if (textSgr.empty()) {
        row += lines[i];
      } else {
        row += textSgr;
        // The text's style is switched back on after each reset inside the line and closed with a
        // reset at its end.
        row += ReapplyAfterResets(lines[i], textSgr);
        row += kResetSgr;
      }
    }
    row += fill(gap - leftGap + padding_.right);
    rows.push_back(std::move(row));
  }
  for (int i = 0; i < padding_.bottom; ++i) rows.push_back(fill(blockWidth));

  // The padding rows count toward Height. With 3 lines missing and Center alignment, 1 line goes
  // above and 2 below.
  if (height_ > 0 && static_cast<int>(rows.size()) < height_) {
    int missing = height_ - static_cast<int>(rows.size());
    int above = alignV_ > 0 && alignV_ < 1 ? missing / 2
                                           : static_cast<int>(std::lround(missing * std::clamp(alignV_, 0.0, 1.0)));
    rows.insert(rows.begin(), static_cast<std::size_t>(above), fill(blockWidth));
    rows.insert(rows.end(), static_cast<std::size_t>(missing - above), fill(blockWidth));
  }
  // The rows are cut from the bottom before the border is added, so the border itself always
  // survives MaxHeight.
  if (maxHeight_ > 0 && static_cast<int>(rows.size()) > maxHeight_) rows.resize(static_cast<std::size_t>(maxHeight_));

  // A border is drawn only when the set has glyphs and at least one side is on.
  if (!border_.Empty() && (borderTop_ || borderRight_ || borderBottom_ || borderLeft_)) {
    const std::string borderSgr = ColorSgr(borderFg_, borderBg_);
    auto paint = [&borderSgr](const std::string& s) {
      return borderSgr.empty() || s.empty() ? s : borderSgr + s + std::string(kResetSgr);
    };
    const std::string left = borderLeft_ ? paint(border_.left) : "";
    const std::string right = borderRight_ ? paint(border_.right) : "";
    // The side pieces go on every row, including the padding and height rows.
    for (auto& row : rows) row = left + row + right;
    auto edge = [&](const std::string& l, const std::string& mid, const std::string& r) {
      // The top or bottom piece is repeated blockWidth times, and a corner appears only when its
      // side is on. With the left side off, the top edge starts with the top piece.
      return paint((borderLeft_ ? l : "") + Repeat(mid, blockWidth) + (borderRight_ ? r : ""));
    };
    if (borderTop_) rows.insert(rows.begin(), edge(border_.topLeft, border_.top, border_.topRight));
    if (borderBottom_) rows.push_back(edge(border_.bottomLeft, border_.bottom, border_.bottomRight));
  }

  // Margins are plain spaces, with no background.
  if (margin_.left > 0 || margin_.right > 0) {
    std::string leftMargin(static_cast<std::size_t>(margin_.left), ' ');
    std::string rightMargin(static_cast<std::size_t>(margin_.right), ' ');
    for (auto& row : rows) row = leftMargin + row + rightMargin;
  }
  if (margin_.top > 0 || margin_.bottom > 0) {
    // The blank margin rows take the width of the first row.
    int fullWidth = rows.empty() ? 0 : StringWidth(rows.front());
    std::string blank(static_cast<std::size_t>(fullWidth), ' ');
    rows.insert(rows.begin(), static_cast<std::size_t>(margin_.top), blank);
    rows.insert(rows.end(), static_cast<std::size_t>(margin_.bottom), blank);
  }

  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out += '\n';
    // MaxWidth is applied last, per row, so it can cut margins and border as well as text.
    if (maxWidth_ > 0)
      out += TruncateCells(rows[i], maxWidth_);
    else
      out += rows[i];
  }
  return out;
}

}  // namespace zelvik::ui
