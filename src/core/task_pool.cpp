// Elastic thread pool for background work, with a bounded shutdown for the exit path.
#include "core/task_pool.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace zelvik {

struct TaskPool::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  std::size_t idle = 0;
  std::size_t threads = 0;
  bool stopping = false;
  std::chrono::milliseconds idleLimit;
  unsigned long long nextWorker = 0;
  // Handles of live workers, and of workers that have left their loop and wait to be joined.
  std::map<unsigned long long, std::thread> workers;
  std::vector<std::thread> finished;
  Context lifetime;
  CancelFunc endLifetime;
};

namespace {

void Work(std::shared_ptr<TaskPool::State> state, unsigned long long id) {
  std::unique_lock lock(state->mutex);
  while (true) {
    if (state->jobs.empty()) {
      ++state->idle;
      bool woke = state->wake.wait_for(lock, state->idleLimit, [&] { return !state->jobs.empty() || state->stopping; });
      --state->idle;
      if (!woke || (state->stopping && state->jobs.empty())) break;
    }
    auto job = std::move(state->jobs.front());
    state->jobs.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // drop captured state before taking the lock again
    lock.lock();
  }
  // Hand our own handle over for joining: a thread cannot join itself.
  auto self = state->workers.find(id);
  if (self != state->workers.end()) {
    state->finished.push_back(std::move(self->second));
    state->workers.erase(self);
  }
  --state->threads;
  state->wake.notify_all();
}

// Joins threads that have left their loop; they only have to return from Work.
void JoinFinished(TaskPool::State& state) {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(state.mutex);
    done.swap(state.finished);
  }
  for (auto& t : done) t.join();
}

}  // namespace

TaskPool& TaskPool::Shared() {
  // Never destroyed: the exit path calls Shutdown instead, and a job stuck past it still
  // finds the pool's state alive. Threads that ended since the last Submit are joined at
  // exit all the same: a program that never calls Shutdown (a test binary) would otherwise
  // leave them unjoined, which ThreadSanitizer reports as a leak.
  static auto* pool = [] {
    auto* shared = new TaskPool();
    std::atexit([] { JoinFinished(*Shared().state_); });
    return shared;
  }();
  return *pool;
}

TaskPool::TaskPool(std::chrono::milliseconds idleLimit) : state_(std::make_shared<State>()) {
  state_->idleLimit = idleLimit;
  std::tie(state_->lifetime, state_->endLifetime) = Context::WithCancel(Context::Background());
}

TaskPool::~TaskPool() {
  if (!Shutdown(std::chrono::seconds(5))) {
    // Stragglers hold the state through their shared pointer; let their handles go.
    std::lock_guard lock(state_->mutex);
    for (auto& [id, t] : state_->workers) t.detach();
    state_->workers.clear();
  }
}

void TaskPool::Submit(std::function<void()> job) {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->stopping) {
      state_->jobs.push_back(std::move(job));
      if (state_->jobs.size() > state_->idle) {
        ++state_->threads;
        auto id = state_->nextWorker++;
        state_->workers.emplace(id, std::thread(Work, state_, id));
      } else {
        state_->wake.notify_one();
      }
    }
  }
  job = nullptr;  // a refused job releases its captures outside the lock
  JoinFinished(*state_);
}

Context TaskPool::Lifetime() const { return state_->lifetime; }

bool TaskPool::Shutdown(std::chrono::milliseconds limit) {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
  }
  state_->endLifetime();
  bool clear;
  {
    std::unique_lock lock(state_->mutex);
    // A queued job not yet picked up by its thread still runs; only later ones are refused.
    clear = state_->wake.wait_for(lock, limit, [&] { return state_->threads == 0; });
  }
  JoinFinished(*state_);
  return clear;
}

std::size_t TaskPool::Threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

}  // namespace zelvik
