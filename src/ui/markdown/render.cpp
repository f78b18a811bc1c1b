// The shared renderer and its lock.
#include "ui/markdown/render.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>

#include "ui/markdown/renderer.h"
#include "ui/markdown/styled_lines.h"
#include "ui/style/sanitize.h"

namespace zelvik::markdown {
namespace {

constexpr int kMinWrapWidth = 20;

// Guarded by mu: the renderer in use and the width it was asked for (before the floor).
std::mutex mu;
std::optional<Renderer> renderer;
int rWidth = 0;
int builds = 0;

}  // namespace

std::string Render(std::string_view text, int width) {
  if (text.empty()) return "";
  std::lock_guard lock(mu);
  // The fallback is the text itself, but never with the controls it may carry (a tab
  // included: the terminal would move to its own tab stops, not the four cells drawn).
  auto fallback = [&] { return ExpandTabs(ui::SanitizeForDisplay(text)); };
  try {
    if (!renderer || width != rWidth) {
      auto built = Renderer::Build(std::max(width, kMinWrapWidth));
      if (built.error()) return fallback();
      renderer.emplace(std::move(built.value()));
      rWidth = width;
      ++builds;
    }
    auto rendered = renderer->Render(text);
    if (rendered.error()) return fallback();
    return std::move(rendered.value());
  } catch (const std::exception&) {
    return fallback();
  }
}

int RendererBuilds() {
  std::lock_guard lock(mu);
  return builds;
}

}  // namespace zelvik::markdown
