#include "app/diag.h"

#include <condition_variable>
#include <mutex>

#include "app/keys.h"
#include "core/task_pool.h"
#include "core/text.h"

namespace zelvik::app::diag {

namespace {

// Shared by the probing tasks and the caller. The caller does not wait past the deadline
// for a provider that ignores it: such a straggler is reported as timed out, its context
// is cancelled and its late result is dropped; the task pool's shutdown at exit waits a
// bounded time for it.
struct Probe {
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<Result> results;
  std::vector<bool> done;
  std::size_t remaining = 0;
  bool cancelled = false;  // the caller's context ended
};

}  // namespace

bool StoredKeyExists(const providers::ProviderPtr& provider) {
  return !StoredKey(providers::KeyRefOf(provider)).empty();
}

std::vector<providers::ProviderPtr> Probed(const providers::Registry& registry, const KeyCheck& keyStored) {
  std::vector<providers::ProviderPtr> out;
  for (const auto& provider : registry.All()) {
    if (providers::IsHiddenBeta(provider->ID()) && !(providers::UsesStoredKey(provider) && keyStored(provider))) {
      continue;
    }
    out.push_back(provider);
  }
  return out;
}

std::vector<Result> RunAll(const std::vector<providers::ProviderPtr>& list, std::chrono::milliseconds deadline,
                           const Context& parent) {
  auto probe = std::make_shared<Probe>();
  probe->results.resize(list.size());
  probe->done.assign(list.size(), false);
  probe->remaining = list.size();
  auto start = Clock::now();
  auto [all, cancelAll] = Context::WithCancel(parent);
  // Only a flag under the probe's lock: the wait below must not ask the context anything
  // while the canceller may be running this.
  auto wake = parent.OnDone([probe] {
    std::lock_guard lock(probe->mutex);
    probe->cancelled = true;
    probe->finished.notify_all();
  });
  for (std::size_t i = 0; i < list.size(); ++i) {
    probe->results[i].ProviderID = list[i]->ID();
    probe->results[i].Name = list[i]->Name();
    TaskPool::Shared().Submit([probe, provider = list[i], i, deadline, parent = all] {
      auto taskStart = Clock::now();
      auto [ctx, cancel] = Context::WithTimeout(parent, deadline);
      auto err = provider->CheckHealth(ctx);
      cancel();
      auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - taskStart);
      std::lock_guard lock(probe->mutex);
      auto& r = probe->results[i];
      r.Latency = latency;
      if (err) {
        r.Err = err;
        r.ErrMsg = text::Truncate(err.Message(), 80, "...");
      } else {
        r.OK = true;
      }
      probe->done[i] = true;
      --probe->remaining;
      probe->finished.notify_all();
    });
  }
  // A well-behaved provider returns at its deadline; allow a little for that to arrive.
  auto limit = start + deadline + std::chrono::seconds(2);
  std::unique_lock lock(probe->mutex);
  probe->finished.wait_until(lock, limit, [&] { return probe->remaining == 0 || probe->cancelled; });
  Error unfinished = probe->cancelled ? CancelledError() : DeadlineExceededError();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!probe->done[i]) {
      probe->results[i].Err = unfinished;
      probe->results[i].ErrMsg = unfinished.Message();
      probe->results[i].Latency = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }
  }
  auto results = probe->results;
  lock.unlock();
  // Stragglers past their deadline are told to stop now rather than at exit.
  cancelAll();
  return results;
}

}  // namespace zelvik::app::diag
