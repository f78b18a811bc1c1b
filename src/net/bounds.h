// How much of an answer the client holds in memory at once.
#pragma once

#include <cstddef>

namespace zelvik::net {

// A whole answer read by Client::Do without a cap of the caller's is limited to this; a
// longer one is an error of kind InvalidInput, so an endless or huge answer (a model list
// that never ends) cannot take all memory. An error status keeps its beginning instead,
// marked `truncated`, as only a part of it is ever shown.
inline constexpr std::size_t kMaxWholeBodyBytes = 32u << 20;

}  // namespace zelvik::net
