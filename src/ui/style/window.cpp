/*
 * Picks the whole items to draw around the current one: it starts from the clamped current item,
 * then alternately adds the next item after and before it, each with its gap, until neither fits.
 */
#include "ui/style/window.h"

#include <algorithm>

namespace zelvik::ui {

ItemWindow WindowAround(const std::vector<int>& heights, int current, int room, int gap) {
  const int count = static_cast<int>(heights.size());
  if (count == 0) return {};
  if (room <= 0) return {0, count};
  ItemWindow window;
  window.first = std::clamp(current, 0, count - 1);
  window.last = window.first + 1;
  // The current item is always in the window, even when it alone is taller than `room`.
  int used = heights[static_cast<std::size_t>(window.first)];
  while (true) {
    bool grew = false;
    // For heights {2,2,2}, current 1, room 6, gap 0: item 2 is added (used 4), then item 0 (used
    // 6), giving [0, 3).
    if (window.last < count && used + gap + heights[static_cast<std::size_t>(window.last)] <= room) {
      used += gap + heights[static_cast<std::size_t>(window.last++)];
      grew = true;
    }
    if (window.first > 0 && used + gap + heights[static_cast<std::size_t>(window.first - 1)] <= room) {
      used += gap + heights[static_cast<std::size_t>(--window.first)];
      grew = true;
    }
    if (!grew) return window;
  }
}

}  // namespace zelvik::ui
