// Word wrapping over grapheme clusters, ignoring escape sequences for width.
#include "ui/style/wrap.h"

#include <algorithm>

#include "ui/style/width.h"

namespace zelvik::ui {

std::vector<std::pair<std::size_t, std::size_t>> WrapRanges(std::string_view line, int width) {
  std::vector<std::pair<std::size_t, std::size_t>> rows;
  width = std::max(width, 1);
  std::size_t rowStart = 0, pos = 0;
  std::size_t lastSpace = std::string_view::npos;
  int rowWidth = 0, widthThroughSpace = 0;
  while (pos < line.size()) {
    int w = 0;
    std::size_t len = NextPiece(line, pos, w);
    if (len == 0) len = 1;
    if (w < 0) w = 0;
    bool space = line[pos] == ' ';
    if (rowWidth + w > width && rowWidth > 0) {
      if (space) {
        rows.emplace_back(rowStart, pos);
        rowStart = pos + len;
        rowWidth = 0;
        lastSpace = std::string_view::npos;
        pos += len;
        continue;
      }
      if (lastSpace != std::string_view::npos) {
        rows.emplace_back(rowStart, lastSpace);
        rowStart = lastSpace + 1;
        rowWidth -= widthThroughSpace;
        lastSpace = std::string_view::npos;
      }
      if (rowWidth + w > width && rowWidth > 0) {
        rows.emplace_back(rowStart, pos);
        rowStart = pos;
        rowWidth = 0;
      }
    }
    rowWidth += w;
    if (space) {
      lastSpace = pos;
      widthThroughSpace = rowWidth;
    }
    pos += len;
  }
  rows.emplace_back(rowStart, line.size());
  return rows;
}

std::vector<std::string> WrapLine(std::string_view line, int width) {
  if (width < 1) return {std::string(line)};
  // Tokenise into words and single spaces; escapes stick to the following text.
  struct Token {
    std::string text;
    int width = 0;
    bool space = false;
  };
  std::vector<Token> tokens;
  std::string pendingEscapes;
  ForEachPiece(line, [&](std::string_view p, int w) {
    if (w < 0) {
      pendingEscapes.append(p);
      return;
    }
    bool space = p == " ";
    if (space || tokens.empty() || tokens.back().space) {
      tokens.push_back({pendingEscapes + std::string(p), w, space});
    } else {
      tokens.back().text += pendingEscapes;
      tokens.back().text.append(p);
      tokens.back().width += w;
    }
    pendingEscapes.clear();
  });

  std::vector<std::string> rows(1);
  int x = 0;
  // Spaces that do not fit end the row and are dropped; the next word opens a new row
  // (so trailing spaces never make blank rows).
  bool breakPending = false;
  auto newRow = [&] {
    rows.emplace_back();
    x = 0;
    breakPending = false;
  };
  auto escapesOf = [](const std::string& text) {
    std::string out;
    ForEachPiece(text, [&out](std::string_view p, int w) {
      if (w < 0) out.append(p);
    });
    return out;
  };
  for (auto& t : tokens) {
    if (t.space) {
      if (breakPending || x + 1 > width) {
        breakPending = true;
        rows.back() += escapesOf(t.text);
        continue;
      }
      rows.back() += t.text;
      x += 1;
      continue;
    }
    if (breakPending) newRow();
    if (x + t.width <= width) {
      rows.back() += t.text;
      x += t.width;
      continue;
    }
    if (t.width <= width) {
      // Move the word down, dropping the space left at the end of the row.
      std::string& prev = rows.back();
      if (x > 0 && !prev.empty() && prev.back() == ' ') prev.pop_back();
      newRow();
      rows.back() += t.text;
      x = t.width;
      continue;
    }
    // A word wider than the row is broken at cell boundaries.
    ForEachPiece(t.text, [&](std::string_view p, int w) {
      if (w < 0) {
        rows.back().append(p);
        return;
      }
      if (x + w > width && x > 0) newRow();
      rows.back().append(p);
      x += w;
    });
  }
  if (!pendingEscapes.empty()) rows.back() += pendingEscapes;
  return rows;
}

std::string Wrap(std::string_view text, int width) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    auto rows = WrapLine(line, width);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i) out += '\n';
      out += rows[i];
    }
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace zelvik::ui
