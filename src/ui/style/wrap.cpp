// Word wrapping over grapheme clusters, ignoring escape sequences for width.
#include "ui/style/wrap.h"

#include "ui/style/width.h"

namespace zelvik::ui {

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
  auto newRow = [&] {
    rows.emplace_back();
    x = 0;
  };
  for (auto& t : tokens) {
    if (t.space) {
      if (x + 1 > width) {
        // The break happens here; the space itself is dropped (its escapes kept).
        newRow();
        rows.back() += StripAnsi(t.text) == " " ? t.text.substr(0, t.text.size() - 1) : t.text;
        continue;
      }
      rows.back() += t.text;
      x += 1;
      continue;
    }
    if (x + t.width <= width) {
      rows.back() += t.text;
      x += t.width;
      continue;
    }
    if (t.width <= width) {
      // Move the word down, dropping the trailing space left on the previous row.
      std::string& prev = rows.back();
      auto lastSpace = prev.find_last_of(' ');
      if (x > 0 && lastSpace == prev.size() - 1) prev.erase(lastSpace, 1);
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
