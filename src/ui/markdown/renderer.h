// Renderer: Markdown (CommonMark with the GitHub extensions: tables, strikethrough,
// autolinks, task lists) drawn as styled terminal rows for one width. Building one looks up
// the parser extensions and resolves the style table, so a renderer is built once per width
// and reused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "ui/markdown/style_table.h"

struct cmark_syntax_extension;

namespace zelvik::markdown {

class Renderer {
 public:
  Renderer() = default;  // an unusable placeholder; use Build
  // A renderer wrapping at `wrapWidth` cells (the caller applies any floor).
  static Result<Renderer> Build(int wrapWidth, StyleTable styles = ZelvikStyle());

  // `markdown` drawn as rows joined by line breaks. Control characters and escape
  // sequences of the input never reach the output. Fails on a document nested too deeply
  // to draw and on any fault inside the parser.
  Result<std::string> Render(std::string_view markdown) const;

  int WrapWidth() const { return width_; }

 private:
  int width_ = 0;
  StyleTable styles_;
  std::vector<cmark_syntax_extension*> extensions_;
};

}  // namespace zelvik::markdown
