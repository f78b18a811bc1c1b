// The walk of the parsed tree: paragraphs, headings, quotes, lists, code, rules and the
// inline elements inside them.
#include "ui/markdown/walk.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstring>

#include "ui/markdown/emoji.h"
#include "ui/style/sanitize.h"
#include "ui/style/width.h"
#include "ui/style/wrap.h"

namespace zelvik::markdown::detail {
namespace {

// Every text taken from the tree is cleaned here, after the parser has decoded character
// references ("&#27;", "&#x9b;"), so nothing but the renderer's own styling reaches the
// terminal. Cleaning the input instead cannot work: the parser makes new characters.
std::string Literal(cmark_node* node) {
  const char* text = cmark_node_get_literal(node);
  // A node without a literal gives an empty string, not a null pointer.
  return text ? ui::SanitizeForDisplay(text) : std::string();
}

// An address is drawn like text, so a tab spelled as a reference ("&#9;") is expanded too.
std::string Url(cmark_node* node) {
  const char* url = cmark_node_get_url(node);
  return url ? ExpandTabs(ui::SanitizeForDisplay(url)) : std::string();
}

bool IsExtension(cmark_node* node, const char* name) {
  const char* type = cmark_node_get_type_string(node);
  // A node with no type string counts as no extension, so strcmp never sees null.
  return type != nullptr && std::strcmp(type, name) == 0;
}

void Indent(Rows& rows, const std::string& first, const std::string& rest) {
  // The first row gets `first` and every later row gets `rest`; an empty `rows` is left as it is.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].insert(0, i == 0 ? first : rest);
}

}  // namespace

// Past kMaxDepth this returns empty text without setting an error. Soft and hard breaks become
// single spaces, so a label split over lines can still equal its address, and every other node
// contributes its children's text.
std::string PlainText(cmark_node* node, int depth) {
  std::string out;
  if (depth > kMaxDepth) return out;
  for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
    switch (cmark_node_get_type(child)) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
        out += ExpandTabs(Literal(child));
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        out += ' ';
        break;
      default:
        out += PlainText(child, depth + 1);
    }
  }
  return out;
}

bool Walk::TooDeep(int depth) {
  // Only the first error is kept. Callers return empty output, and the `!err` tests in Children,
  // List, Inlines and Table stop their loops.
  if (depth <= kMaxDepth) return false;
  if (!err) err = Error::New("markdown nested too deeply", ErrorKind::InvalidInput);
  return true;
}

Rows Walk::Document(cmark_node* document, int width) { return Children(document, width, TextStyle{}, 0, false); }

// Blocks that give no rows are skipped entirely, so they add no separator. When not tight, one
// empty row goes between consecutive non-empty blocks: three paragraphs give two blank rows.
Rows Walk::Children(cmark_node* node, int width, const TextStyle& base, int depth, bool tight) {
  Rows rows;
  bool first = true;
  for (cmark_node* child = cmark_node_first_child(node); child && !err; child = cmark_node_next(child)) {
    Rows block = Block(child, width, base, depth + 1);
    if (block.empty()) continue;
    if (!first && !tight) rows.emplace_back();
    first = false;
    for (auto& row : block) rows.push_back(std::move(row));
  }
  return rows;
}

Rows Walk::Block(cmark_node* node, int width, const TextStyle& base, int depth) {
  if (TooDeep(depth)) return {};
  // The floor is applied after the depth check, so deeply indented content still gets 8 cells even
  // when its parent had fewer left.
  width = std::max(width, kMinContentWidth);
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_PARAGRAPH: {
      Inline runs;
      Inlines(node, base, depth, runs);
      return WrapRuns(runs, width);
    }
    case CMARK_NODE_HEADING: {
      // Clamping keeps the index within levels[1..6], whatever level the parser reports.
      const int level = std::clamp(cmark_node_get_heading_level(node), 1, 6);
      // Colours are resolved in order: the level's own first, then the shared heading style, then
      // the surrounding base.
      const TextStyle style = styles.levels[level].Over(styles.heading).Over(base);
      Inline runs;
      Inlines(node, style, depth, runs);
      return WrapRuns(runs, width);
    }
    case CMARK_NODE_BLOCK_QUOTE: {
      std::string token;
      // With the program's table (indent 1, token "│ ") the bar is two cells wide, and the
      // children lose those two cells of width.
      for (int i = 0; i < styles.blockQuoteIndent; ++i) token += styles.blockQuoteToken;
      const int tokenWidth = ui::StringWidth(token);
      Rows rows = Children(node, width - tokenWidth, styles.blockQuote.Over(base), depth, false);
      // The bar is painted with the quote style alone, so it does not take on the base's
      // attributes.
      const std::string bar = Paint(styles.blockQuote, token);
      Indent(rows, bar, bar);
      return rows;
    }
    case CMARK_NODE_LIST:
      return List(node, width, base, depth);
    case CMARK_NODE_CODE_BLOCK:
      return CodeBlock(node, width);
    case CMARK_NODE_HTML_BLOCK: {
      std::string html = Literal(node);
      while (!html.empty() && html.back() == '\n') html.pop_back();
      return WrapRuns({{ExpandTabs(html), base}}, width);
    }
    case CMARK_NODE_THEMATIC_BREAK: {
      std::string rule;
      // The rule is exactly `width` cells of "─".
      for (int i = 0; i < width; ++i) rule += "─";
      return {Paint(styles.horizontalRule, rule)};
    }
    default:
      break;
  }
  // Extension blocks are recognised by their type string only after the core types have not
  // matched.
  if (IsExtension(node, "table")) return Table(node, width, base, depth);
  // Anything else (footnote definitions, custom blocks): its children as plain blocks.
  return Children(node, width, base, depth, false);
}

Rows Walk::List(cmark_node* list, int width, const TextStyle& base, int depth) {
  const bool ordered = cmark_node_get_list_type(list) == CMARK_ORDERED_LIST;
  const bool tight = cmark_node_get_list_tight(list) != 0;
  const char delimiter = cmark_node_get_list_delim(list) == CMARK_PAREN_DELIM ? ')' : '.';
  // A list inside a list item steps in so its items read as belonging to that item.
  const bool nested = cmark_node_get_type(cmark_node_parent(list)) == CMARK_NODE_ITEM;
  const std::string step = nested ? "  " : "";
  const int stepWidth = static_cast<int>(step.size());

  Rows rows;
  // Numbering continues from the list's start: start 3 with ")" gives "3) ", then "4) ".
  int number = cmark_node_get_list_start(list);
  for (cmark_node* item = cmark_node_first_child(list); item && !err; item = cmark_node_next(item)) {
    // Unordered items carry no bullet of their own: the style table gives none.
    std::string marker;
    if (ordered) marker = std::to_string(number++) + delimiter + " ";
    if (IsExtension(item, "tasklist")) marker += cmark_gfm_extensions_get_tasklist_item_checked(item) ? "[x] " : "[ ] ";
    const int markerWidth = ui::StringWidth(marker);
    // Item content is wrapped in what is left after the step and the marker, and a tight list
    // keeps its item's blocks together without blank rows.
    Rows content = Children(item, width - stepWidth - markerWidth, base, depth + 1, tight);
    // An empty item still gets one row, so its marker is shown.
    if (content.empty()) content.emplace_back();
    // Continuation rows get spaces as wide as the marker, so wrapped text lines up under the first
    // row's text.
    Indent(content, step + Paint(base, marker), step + std::string(static_cast<std::size_t>(markerWidth), ' '));
    if (!rows.empty() && !tight) rows.emplace_back();
    for (auto& row : content) rows.push_back(std::move(row));
  }
  return rows;
}

Rows Walk::CodeBlock(cmark_node* node, int width) {
  std::string code = ExpandTabs(Literal(node));
  // Only one trailing newline is removed; further blank lines stay as rows.
  if (!code.empty() && code.back() == '\n') code.pop_back();
  const int margin = styles.codeBlockMargin;
  const int inner = std::max(width - 2 * margin, 1);

  // Code keeps its spacing: long lines are cut at the width, not word-wrapped.
  Rows lines;
  int widest = 0;
  std::size_t start = 0;
  while (true) {
    const auto end = code.find('\n', start);
    const std::string_view line =
        std::string_view(code).substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string row;
    int x = 0;
    // Pieces with negative width are dropped. A piece that would pass `inner` starts a new row,
    // unless the row is empty, so a single piece wider than `inner` is kept whole. Example: inner
    // 4 and "abcdef" give "abcd" and "ef".
    ui::ForEachPiece(line, [&](std::string_view piece, int w) {
      if (w < 0) return;
      if (x + w > inner && x > 0) {
        widest = std::max(widest, x);
        lines.push_back(std::move(row));
        row.clear();
        x = 0;
      }
      row.append(piece);
      x += w;
    });
    // `widest` covers every row of the block, so all rows are padded to the same width and the
    // background forms a rectangle.
    widest = std::max(widest, x);
    lines.push_back(std::move(row));
    if (end == std::string::npos) break;
    start = end + 1;
  }

  const std::string marginText(static_cast<std::size_t>(margin), ' ');
  // The margin stays outside the painted part, so it takes no code background.
  for (auto& line : lines) line = marginText + Paint(styles.codeBlock, PadCells(std::move(line), widest));
  return lines;
}

void Walk::Inlines(cmark_node* node, const TextStyle& base, int depth, Inline& out) {
  if (TooDeep(depth)) return;
  for (cmark_node* child = cmark_node_first_child(node); child && !err; child = cmark_node_next(child)) {
    switch (cmark_node_get_type(child)) {
      case CMARK_NODE_TEXT:
        // Emoji shortcodes are replaced only in plain text; code spans and HTML keep their
        // characters.
        out.push_back({ExpandTabs(ReplaceEmojiShortcodes(Literal(child))), base});
        break;
      case CMARK_NODE_SOFTBREAK:
        out.push_back({" ", base});
        break;
      case CMARK_NODE_LINEBREAK:
        out.push_back({"\n", base});
        break;
      case CMARK_NODE_CODE:
        out.push_back({ExpandTabs(Literal(child)), styles.code.Over(base)});
        break;
      case CMARK_NODE_HTML_INLINE:
        out.push_back({ExpandTabs(Literal(child)), base});
        break;
      case CMARK_NODE_EMPH:
        Inlines(child, styles.emph.Over(base), depth + 1, out);
        break;
      case CMARK_NODE_STRONG:
        Inlines(child, styles.strong.Over(base), depth + 1, out);
        break;
      case CMARK_NODE_LINK:
      case CMARK_NODE_IMAGE: {
        const std::string url = Url(child);
        const std::string label = PlainText(child, depth + 1);
        // An autolink's text is its address: show it once.
        const bool sameAsUrl = label == url || "mailto:" + label == url;
        // With an empty URL the label is always shown, even when the comparison matched.
        if (!sameAsUrl || url.empty()) Inlines(child, styles.linkText.Over(base), depth + 1, out);
        if (!url.empty()) {
          if (!sameAsUrl) out.push_back({" ", base});
          out.push_back({url, styles.link.Over(base)});
        }
        break;
      }
      default:
        if (IsExtension(child, "strikethrough")) {
          Inlines(child, styles.strikethrough.Over(base), depth + 1, out);
        } else {
          // Unrecognised inline nodes pass their children through in the surrounding style, one
          // level deeper.
          Inlines(child, base, depth + 1, out);
        }
    }
  }
}

}  // namespace zelvik::markdown::detail
