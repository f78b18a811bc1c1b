#include "app/diag.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/text.h"

namespace zelvik::app::diag {

namespace {

// Shared by the probing tasks and the caller. Tasks are detached so that a provider that
// ignores its deadline cannot hold the doctor up; such a straggler is reported as timed
// out and its late result is dropped.
struct Probe {
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<Result> results;
  std::vector<bool> done;
  std::size_t remaining = 0;
};

}  // namespace

std::vector<Result> RunAll(const providers::Registry& registry, std::chrono::milliseconds deadline) {
  auto list = registry.Visible(false);
  auto probe = std::make_shared<Probe>();
  probe->results.resize(list.size());
  probe->done.assign(list.size(), false);
  probe->remaining = list.size();
  auto start = Clock::now();
  for (std::size_t i = 0; i < list.size(); ++i) {
    probe->results[i].ProviderID = list[i]->ID();
    probe->results[i].Name = list[i]->Name();
    std::thread([probe, provider = list[i], i, deadline] {
      auto taskStart = Clock::now();
      auto [ctx, cancel] = Context::WithTimeout(Context::Background(), deadline);
      auto err = provider->CheckHealth(ctx);
      cancel();
      auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - taskStart);
      std::lock_guard lock(probe->mutex);
      auto& r = probe->results[i];
      r.Latency = latency;
      if (err) {
        r.ErrMsg = text::Truncate(err.Message(), 80, "...");
      } else {
        r.OK = true;
      }
      probe->done[i] = true;
      --probe->remaining;
      probe->finished.notify_all();
    }).detach();
  }
  // A well-behaved provider returns at its deadline; allow a little for that to arrive.
  auto limit = start + deadline + std::chrono::seconds(2);
  std::unique_lock lock(probe->mutex);
  probe->finished.wait_until(lock, limit, [&] { return probe->remaining == 0; });
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!probe->done[i]) {
      probe->results[i].ErrMsg = DeadlineExceededError().Message();
      probe->results[i].Latency = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }
  }
  return probe->results;
}

}  // namespace zelvik::app::diag
