// Render: the one entry point screens use to show Markdown. One renderer is shared by every
// caller and rebuilt only when the width changes; whatever goes wrong, the caller still
// gets the text to show.
#pragma once

#include <string>
#include <string_view>

namespace zelvik::markdown {

// `text` drawn for `width` columns (wrapped at max(width, 20)). An empty text gives ""
// at once. When the renderer cannot be built or cannot draw the text, the text itself
// comes back, unchanged except that terminal controls are removed from it. Safe to call
// from any thread.
std::string Render(std::string_view text, int width);

// How many renderers have been built so far (for tests and diagnostics).
int RendererBuilds();

}  // namespace zelvik::markdown
