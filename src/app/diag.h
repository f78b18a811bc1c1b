// The doctors' parallel probe (the console command and the doctor screen): one health
// check per visible provider, all at once, each with its own 10-second deadline.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "contract/registry.h"

namespace zelvik::app::diag {

struct Result {
  std::string ProviderID;
  std::string Name;
  bool OK = false;
  std::chrono::milliseconds Latency{0};
  std::string ErrMsg;  // the error's text cut for the console (80 characters and "...")
  Error Err;           // the whole error, for callers that show it their own way
};

// Probes every provider of `registry` that is not a hidden beta one, in registry order.
// Cancelling `parent` cancels every probe and returns at once; the probes not finished by
// then carry the parent's error.
std::vector<Result> RunAll(const providers::Registry& registry,
                           std::chrono::milliseconds deadline = std::chrono::seconds(10),
                           const Context& parent = Context::Background());

}  // namespace zelvik::app::diag
