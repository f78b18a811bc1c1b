// Elastic thread pool for background commands.
#include "ui/runtime/task_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zelvik::ui {

struct TaskPool::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  std::size_t idle = 0;
  std::size_t threads = 0;
  bool stopping = false;
  std::chrono::milliseconds idleLimit;
};

namespace {

void Work(std::shared_ptr<TaskPool::State> state) {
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
  --state->threads;
  state->wake.notify_all();
}

}  // namespace

TaskPool& TaskPool::Shared() {
  // Never destroyed: jobs still blocked at exit keep running harmlessly.
  static auto* pool = new TaskPool();
  return *pool;
}

TaskPool::TaskPool(std::chrono::milliseconds idleLimit) : state_(std::make_shared<State>()) {
  state_->idleLimit = idleLimit;
}

TaskPool::~TaskPool() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->wake.notify_all();
  // Idle threads leave at once; busy ones finish their job first. Threads are detached,
  // so a job stuck for good does not hold up the owner.
}

void TaskPool::Submit(std::function<void()> job) {
  std::lock_guard lock(state_->mutex);
  state_->jobs.push_back(std::move(job));
  if (state_->jobs.size() > state_->idle) {
    ++state_->threads;
    std::thread(Work, state_).detach();
  } else {
    state_->wake.notify_one();
  }
}

std::size_t TaskPool::Threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

}  // namespace zelvik::ui
