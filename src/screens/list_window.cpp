/*
 * Draws a list as the window of items around the current one that fits the given rows, using
 * ui::WindowAround over each item's height, with muted counts of the items hidden above and below.
 */
#include "screens/list_window.h"

#include <algorithm>

#include "core/text.h"
#include "ui/style/layout.h"
#include "ui/style/window.h"
#include "ui/theme/styles.h"

namespace zelvik::screens {

std::string WindowedList(const std::vector<std::string>& items, int current, int room, int gap) {
  std::vector<int> heights;
  heights.reserve(items.size());
  for (const auto& item : items) heights.push_back(ui::Height(item));
  const int count = static_cast<int>(items.size());
  auto window = ui::WindowAround(heights, current, room, gap);
  // Not all of them: the two lines that say so take their rows from the items.
  if (window.first > 0 || window.last < count) window = ui::WindowAround(heights, current, std::max(1, room - 2), gap);
  // `gap` empty rows between items need gap + 1 newlines: with gap 1 the separator is two
  // newlines.
  const std::string between(static_cast<std::size_t>(gap) + 1, '\n');
  std::string out;
  if (window.first > 0) out += theme::TextMuted().Render(text::Sprintf("  ↑ ещё %d", window.first)) + "\n";
  for (int i = window.first; i < window.last; ++i) {
    if (i > window.first) out += between;
    out += items[static_cast<std::size_t>(i)];
  }
  if (window.last < count) out += "\n" + theme::TextMuted().Render(text::Sprintf("  ↓ ещё %d", count - window.last));
  return out;
}

}  // namespace zelvik::screens
