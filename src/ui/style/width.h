// Display width of terminal text. Text may carry ANSI escape sequences (they take no
// cells); characters are measured per grapheme cluster, so wide East Asian characters and
// emoji take two cells and combining marks none. Every width in the library comes from
// here, so layout, wrapping and the renderer agree on where a cell falls.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace zelvik::ui {

// Length in bytes of the escape sequence starting at `pos`; the grammar lives in core so
// that every layer strips and measures escapes alike.
using text::EscapeLength;

// The piece of `s` starting at `pos`: an escape sequence (width -1) or one grapheme
// cluster (its width in cells). Returns its length in bytes.
std::size_t NextPiece(std::string_view s, std::size_t pos, int& width);

// Calls `piece` for every escape sequence (width -1) and every grapheme cluster (its
// width in cells, 0 for controls and lone combining marks) of `s`, in order.
void ForEachPiece(std::string_view s, const std::function<void(std::string_view piece, int width)>& piece);

// Width in cells of one line. A tab counts four, as styles and the renderer draw it;
// line breaks count nothing (use Width() in layout.h for blocks).
int StringWidth(std::string_view s);

// `s` without its escape sequences.
std::string StripAnsi(std::string_view s);

// The cells [start, end) of a line, keeping every escape sequence met on the way so
// colours stay right. A wide character cut in half is replaced by spaces.
std::string CutCells(std::string_view s, int start, int end);

// `s` cut to at most `width` cells; when it was wider, the cut leaves room for `tail`,
// which is appended.
std::string TruncateCells(std::string_view s, int width, std::string_view tail = "");

}  // namespace zelvik::ui
