// Parsing with cmark-gfm and handing the tree to the walk.
#include "ui/markdown/renderer.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <exception>
#include <memory>

#include "ui/markdown/walk.h"
#include "ui/style/sanitize.h"

namespace zelvik::markdown {
namespace {

struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};

constexpr const char* kExtensions[] = {"table", "strikethrough", "autolink", "tasklist"};

// The parser's table extension slows down with the square of a table's width: beyond
// these bounds (far past any table a person reads) the document is parsed without tables,
// so a hostile answer shows as its plain text instead of stalling the interface.
constexpr std::size_t kMaxTableColumns = 256;
constexpr std::size_t kMaxTableCells = 256 * 1024;

bool TablesAffordable(std::string_view text) {
  std::size_t widest = 0, lines = 1, pipes = 0;
  for (char c : text) {
    if (c == '|') {
      ++pipes;
    } else if (c == '\n') {
      widest = std::max(widest, pipes);
      pipes = 0;
      ++lines;
    }
  }
  widest = std::max(widest, pipes);
  return widest <= kMaxTableColumns && widest * lines <= kMaxTableCells;
}

}  // namespace

Result<Renderer> Renderer::Build(int wrapWidth, StyleTable styles) {
  cmark_gfm_core_extensions_ensure_registered();
  Renderer r;
  r.width_ = wrapWidth;
  r.styles_ = std::move(styles);
  for (const char* name : kExtensions) {
    cmark_syntax_extension* extension = cmark_find_syntax_extension(name);
    if (extension == nullptr) return Error::New(std::string("markdown extension missing: ") + name);
    r.extensions_.push_back(extension);
  }
  return r;
}

Result<std::string> Renderer::Render(std::string_view markdown) const {
  try {
    // The parser never sees a control sequence, so none can survive into any element.
    const std::string clean = ui::SanitizeForDisplay(markdown);
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
    if (!parser) return Error::New("markdown parser: out of memory");
    const bool tables = TablesAffordable(clean);
    for (cmark_syntax_extension* extension : extensions_) {
      if (!tables && extension == extensions_.front()) continue;  // "table" comes first
      cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
    cmark_parser_feed(parser.get(), clean.data(), clean.size());
    std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));
    if (!document) return Error::New("markdown parse failed");

    detail::Walk walk{styles_, {}};
    detail::Rows rows = walk.Document(document.get(), width_);
    if (walk.err) return walk.err;
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i) out += '\n';
      out += rows[i];
    }
    return out;
  } catch (const std::exception& e) {
    return Error::New(std::string("markdown render: ") + e.what());
  }
}

}  // namespace zelvik::markdown
