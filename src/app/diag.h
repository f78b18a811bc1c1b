// The console doctor's parallel probe: one health check per visible provider, all at once,
// each with its own 10-second deadline.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "providers/registry.h"

namespace zelvik::app::diag {

struct Result {
  std::string ProviderID;
  std::string Name;
  bool OK = false;
  std::chrono::milliseconds Latency{0};
  std::string ErrMsg;
};

// Probes every provider of `registry` that is not a hidden beta one, in registry order.
std::vector<Result> RunAll(const providers::Registry& registry,
                           std::chrono::milliseconds deadline = std::chrono::seconds(10));

}  // namespace zelvik::app::diag
