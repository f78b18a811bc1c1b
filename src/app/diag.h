// The doctors' parallel probe (the console command and the doctor screen): one health
// check per probed provider, all at once, each with its own 10-second deadline.
#pragma once

#include <chrono>
#include <functional>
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

// Whether a key is stored for the provider (under providers::KeyRefOf).
using KeyCheck = std::function<bool(const providers::ProviderPtr&)>;

// KeyCheck over the secrets store; reads it.
bool StoredKeyExists(const providers::ProviderPtr& provider);

// The providers the doctors check, in registry order: every one that is not a hidden beta,
// and a hidden beta one whose key lives in the secrets store when that key is stored (the
// user has set it up, so it is in use).
std::vector<providers::ProviderPtr> Probed(const providers::Registry& registry, const KeyCheck& keyStored);

// Probes `providers`, results in the same order. Cancelling `parent` cancels every probe
// and returns at once; the probes not finished by then carry the parent's error.
std::vector<Result> RunAll(const std::vector<providers::ProviderPtr>& providers,
                           std::chrono::milliseconds deadline = std::chrono::seconds(10),
                           const Context& parent = Context::Background());

}  // namespace zelvik::app::diag
