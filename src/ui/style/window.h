// Which items of a list to draw when not all fit: a window of whole items around the
// current one, for lists whose items take one or more rows.
#pragma once

#include <vector>

namespace zelvik::ui {

// The items [first, last) drawn.
struct ItemWindow {
  int first = 0;
  int last = 0;
  bool operator==(const ItemWindow&) const = default;
};

// The window of the items with the given `heights` (rows each) that fits in `room` rows with
// `gap` empty rows between two items: it always holds `current` (clamped into the list),
// then grows by one item after it and one before it in turn while they fit. A room of 0 or
// less means no limit: every item.
ItemWindow WindowAround(const std::vector<int>& heights, int current, int room, int gap);

}  // namespace zelvik::ui
