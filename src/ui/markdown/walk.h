// Internal: the walk of the parsed tree, block by block. Each block becomes rows of styled
// text no wider than the width it is given (except where a single character is wider).
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "ui/markdown/style_table.h"
#include "ui/markdown/styled_lines.h"

struct cmark_node;

namespace zelvik::markdown::detail {

using Rows = std::vector<std::string>;

// Deeper documents are refused: the walk is recursive and must not exhaust the stack.
inline constexpr int kMaxDepth = 64;

// Narrowest width given to nested content, so deep indentation still shows something.
inline constexpr int kMinContentWidth = 8;

struct Walk {
  const StyleTable& styles;
  Error err;  // set when the document cannot be drawn; the walk then stops early

  Rows Document(cmark_node* document, int width);
  Rows Block(cmark_node* node, int width, const TextStyle& base, int depth);
  Rows Children(cmark_node* node, int width, const TextStyle& base, int depth, bool tight);
  void Inlines(cmark_node* node, const TextStyle& base, int depth, Inline& out);
  Rows Table(cmark_node* table, int width, const TextStyle& base, int depth);

 private:
  Rows List(cmark_node* list, int width, const TextStyle& base, int depth);
  Rows CodeBlock(cmark_node* node, int width);
  bool TooDeep(int depth);
};

// The visible text of an inline subtree, unstyled and cleaned (to compare a link's text with
// its URL); nothing below kMaxDepth levels.
std::string PlainText(cmark_node* node, int depth);

}  // namespace zelvik::markdown::detail
