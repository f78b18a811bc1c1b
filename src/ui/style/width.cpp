// Grapheme-aware width measurement and cutting of ANSI-styled text (utf8proc based).
#include "ui/style/width.h"

#include <utf8proc.h>

#include <algorithm>

namespace zelvik::ui {
namespace {

constexpr char kEsc = '\x1b';

int CodePointWidth(utf8proc_int32_t cp) {
  if (cp == '\t') return 4;  // drawn as four spaces by styles and the renderer
  if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) return 0;
  return utf8proc_charwidth(cp);
}

// Length of the run of printable ASCII at `i` that is safe to take one cell per byte: a
// last character followed by non-ASCII is left out, since a combining mark may join it.
std::size_t AsciiRun(std::string_view s, std::size_t i) {
  std::size_t j = i;
  while (j < s.size() && s[j] >= 0x20 && s[j] < 0x7f) ++j;
  if (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x80 && j > i) --j;
  return j - i;
}

}  // namespace

std::size_t NextPiece(std::string_view s, std::size_t i, int& width) {
  if (s[i] == kEsc) {
    width = -1;
    return EscapeLength(s, i);
  }
  // One grapheme cluster: the first code point and every following one with no break.
  const std::size_t start = i;
  utf8proc_int32_t first = -1;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &first);
  if (n <= 0 || first < 0) {
    width = 1;  // a stray byte is shown as one replacement cell
    return 1;
  }
  i += static_cast<std::size_t>(n);
  width = CodePointWidth(first);
  if (first < 0x80 && (i >= s.size() || static_cast<unsigned char>(s[i]) < 0x80)) {
    // ASCII followed by ASCII (or nothing): no cluster can continue; the common case.
    return i - start;
  }
  utf8proc_int32_t state = 0;
  utf8proc_int32_t previous = first;
  while (i < s.size() && s[i] != kEsc) {
    utf8proc_int32_t next = -1;
    auto m = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &next);
    if (m <= 0 || next < 0) break;
    if (utf8proc_grapheme_break_stateful(previous, next, &state)) break;
    // Emoji presentation selector turns a narrow symbol into a wide emoji.
    if (next == 0xFE0F && width == 1) width = 2;
    previous = next;
    i += static_cast<std::size_t>(m);
  }
  return i - start;
}

void ForEachPiece(std::string_view s, const std::function<void(std::string_view, int)>& piece) {
  for (std::size_t i = 0; i < s.size();) {
    int width;
    std::size_t n = NextPiece(s, i, width);
    piece(s.substr(i, n), width);
    i += n;
  }
}

int StringWidth(std::string_view s) {
  int total = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t run = AsciiRun(s, i)) {
      total += static_cast<int>(run);
      i += run;
      continue;
    }
    int w;
    i += NextPiece(s, i, w);
    if (w > 0) total += w;
  }
  return total;
}

std::string StripAnsi(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  ForEachPiece(s, [&out](std::string_view p, int w) {
    if (w >= 0) out.append(p);
  });
  return out;
}

std::string CutCells(std::string_view s, int start, int end) {
  std::string out;
  int x = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    if (x >= end) {
      // Past the cut only escape sequences matter (so styling ends as the text meant);
      // skip the text between them without measuring it.
      auto esc = s.find(kEsc, i);
      if (esc == std::string_view::npos) break;
      std::size_t n = EscapeLength(s, esc);
      out.append(s.substr(esc, n));
      i = esc + n;
      continue;
    }
    if (std::size_t run = AsciiRun(s, i)) {
      // Plain text: cells are bytes, so the overlap with [start, end) is one substring.
      int from = std::max(x, start), to = std::min(x + static_cast<int>(run), end);
      if (to > from) out.append(s.substr(i + static_cast<std::size_t>(from - x), static_cast<std::size_t>(to - from)));
      x += static_cast<int>(run);
      i += run;
      continue;
    }
    int w;
    std::size_t n = NextPiece(s, i, w);
    auto p = s.substr(i, n);
    i += n;
    if (w < 0) {
      out.append(p);
      continue;
    }
    int from = x, to = x + w;
    x = to;
    if (w == 0) {
      if (from >= start && from < end) out.append(p);
    } else if (from >= start && to <= end) {
      out.append(p);
    } else if (to > start && from < end) {
      // A wide character straddling an edge: fill its visible half with spaces.
      int visible = std::min(to, end) - std::max(from, start);
      out.append(static_cast<std::size_t>(visible), ' ');
    }
  }
  return out;
}

std::string TruncateCells(std::string_view s, int width, std::string_view tail) {
  if (width <= 0) return "";
  if (StringWidth(s) <= width) return std::string(s);
  int tailWidth = StringWidth(tail);
  if (tailWidth >= width) return CutCells(tail, 0, width);
  std::string out = CutCells(s, 0, width - tailWidth);
  // A wide character cut in half leaves a padding space; the tail takes its place.
  out.append(tail);
  return out;
}

}  // namespace zelvik::ui
