// Tidying after a kill: the temporary files an interrupted atomic save leaves beside the
// stored files ("prefs.json.tmp-<pid>-<n>" and the like) are removed at the next start.
#pragma once

#include <cstddef>

namespace zelvik::store {

// Removes the leftovers of writers that no longer run from the folders the store writes
// (the data folder, its sessions folder and the services configuration folder). Returns
// how many files went.
std::size_t RemoveStaleTemporaries();

}  // namespace zelvik::store
