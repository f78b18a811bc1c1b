// A list too long for the rows it has, drawn as a window of its items around the current
// one, with a muted line above and below saying how many items are left out there.
#pragma once

#include <string>
#include <vector>

namespace zelvik::screens {

// `items` (each one or more rows) joined with `gap` empty rows between two, in at most
// `room` rows (0 or less: no limit), the item `current` always shown.
std::string WindowedList(const std::vector<std::string>& items, int current, int room, int gap);

}  // namespace zelvik::screens
