/*
 * Implements cancellation as a tree of shared states: each derived context adds a weak link to its
 * parent, and cancelling a state marks it done, records the reason, runs its registered callbacks
 * and then cancels its live children with the same reason. Deadlines are enforced by one lazily
 * started timer thread that cancels each state when its time comes. The background state is not
 * cancellable, so it gains no children or callbacks and Done on it takes no lock. A DoneCallback
 * registration can be removed at any time, and removal waits for a callback that is already
 * running on another thread.
 */
#include "core/context.h"

#include <map>
#include <queue>
#include <thread>
#include <vector>

namespace zelvik {

struct Context::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  Error err;
  std::optional<Clock::time_point> deadline;
  std::shared_ptr<State> parent;  // keeps ancestors alive for Deadline()
  // Weak, so a parent never keeps a finished child alive; expired links are pruned in newChild.
  std::vector<std::weak_ptr<State>> children;
  std::map<unsigned long long, std::function<void()>> callbacks;
  unsigned long long nextCallbackId = 1;
  // The callback currently running (0 when none) and the thread running it, so removing a
  // registration can wait for it, except from inside the callback itself.
  unsigned long long runningCallback = 0;
  std::thread::id runningThread;
  std::condition_variable callbackFinished;
  bool cancellable = true;
};

namespace {

using StatePtr = std::shared_ptr<Context::State>;

void cancelState(const StatePtr& state, const Error& reason) {
  std::vector<std::weak_ptr<Context::State>> children;
  {
    std::unique_lock lock(state->mutex);
    // A second cancel, or a deadline that fires after an explicit cancel, changes nothing: the
    // first reason stays.
    if (state->done) return;
    state->done = true;
    state->err = reason;
    // Children are taken out under the lock and cancelled recursively after it is released, so no
    // two states' locks are held at once.
    children.swap(state->children);
    state->cv.notify_all();
    // Run callbacks one at a time, outside the lock, so they may touch other locks.
    while (!state->callbacks.empty()) {
      auto it = state->callbacks.begin();
      auto id = it->first;
      auto fn = std::move(it->second);
      // Erased before it runs, so a Reset during the call finds nothing to erase and only waits
      // for runningCallback to change.
      state->callbacks.erase(it);
      state->runningCallback = id;
      state->runningThread = std::this_thread::get_id();
      lock.unlock();
      fn();
      lock.lock();
      state->runningCallback = 0;
      state->callbackFinished.notify_all();
    }
  }
  for (auto& weak : children) {
    if (auto child = weak.lock()) cancelState(child, reason);
  }
}

// One thread for all deadlines: it sleeps until the earliest one and cancels that context.
class DeadlineTimer {
 public:
  static DeadlineTimer& Instance() {
    static DeadlineTimer timer;
    return timer;
  }

  void Schedule(const StatePtr& state, Clock::time_point when) {
    std::lock_guard lock(mutex_);
    // The thread starts with the first scheduled deadline.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    queue_.push(Entry{when, state});
    cv_.notify_all();
  }

  ~DeadlineTimer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      cv_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct Entry {
    Clock::time_point when;
    std::weak_ptr<Context::State> state;
    // With std::greater this makes the queue a min-heap, so top() is always the earliest deadline.
    bool operator>(const Entry& other) const { return when > other.when; }
  };

  void Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto when = queue_.top().when;
      if (Clock::now() < when) {
        // After waking the loop starts over, because an earlier entry may have been pushed
        // meanwhile.
        cv_.wait_until(lock, when);
        continue;
      }
      auto entry = queue_.top();
      queue_.pop();
      lock.unlock();
      // Entries hold weak pointers, so a context dropped before its deadline is not kept alive and
      // is skipped here; the cancel runs without the timer's lock, so its callbacks cannot block
      // Schedule.
      if (auto state = entry.state.lock()) cancelState(state, DeadlineExceededError());
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue_;
  std::thread thread_;
  bool stopping_ = false;
};

StatePtr backgroundState() {
  static StatePtr state = [] {
    auto s = std::make_shared<Context::State>();
    s->cancellable = false;
    return s;
  }();
  return state;
}

StatePtr newChild(const StatePtr& parent) {
  auto child = std::make_shared<Context::State>();
  child->parent = parent;
  // Children of the background state are not linked, since it is never cancelled.
  if (!parent->cancellable) return child;
  std::lock_guard lock(parent->mutex);
  // A parent that is already done gives a child that is done from the start, with the parent's
  // error.
  if (parent->done) {
    child->done = true;
    child->err = parent->err;
  } else {
    // Drop references to children that are gone, so a long-lived parent does not grow.
    std::erase_if(parent->children, [](const auto& w) { return w.expired(); });
    parent->children.push_back(child);
  }
  return child;
}

}  // namespace

Error CancelledError() { return Error::New("context canceled", ErrorKind::Cancelled); }
Error DeadlineExceededError() { return Error::New("context deadline exceeded", ErrorKind::DeadlineExceeded); }

void CancelFunc::operator()() const {
  if (!state_) return;
  cancelState(std::static_pointer_cast<Context::State>(state_), CancelledError());
}

DoneCallback& DoneCallback::operator=(DoneCallback&& other) noexcept {
  if (this != &other) {
    Reset();
    state_ = std::move(other.state_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void DoneCallback::Reset() {
  if (!state_) return;
  auto state = std::static_pointer_cast<Context::State>(state_);
  std::unique_lock lock(state->mutex);
  state->callbacks.erase(id_);
  // From the callback's own thread the wait would never end, so a callback that resets its own
  // registration skips it.
  if (state->runningThread != std::this_thread::get_id()) {
    state->callbackFinished.wait(lock, [&] { return state->runningCallback != id_; });
  }
  state_.reset();
  id_ = 0;
}

Context::Context() : state_(backgroundState()) {}

Context Context::Background() { return Context(backgroundState()); }

std::pair<Context, CancelFunc> Context::WithCancel(const Context& parent) {
  auto child = newChild(parent.state_);
  return {Context(child), CancelFunc(child)};
}

std::pair<Context, CancelFunc> Context::WithDeadline(const Context& parent, Clock::time_point deadline) {
  auto child = newChild(parent.state_);
  child->deadline = deadline;
  // A deadline that has already passed cancels at once with DeadlineExceeded instead of going
  // through the timer.
  if (Clock::now() >= deadline) {
    cancelState(child, DeadlineExceededError());
  } else {
    DeadlineTimer::Instance().Schedule(child, deadline);
  }
  return {Context(child), CancelFunc(child)};
}

bool Context::Done() const {
  // Background is never done; skipping its lock keeps unrelated threads from contending
  // on the one state they all share.
  if (!state_->cancellable) return false;
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

Error Context::Err() const {
  std::lock_guard lock(state_->mutex);
  return state_->err;
}

std::optional<Clock::time_point> Context::Deadline() const {
  std::optional<Clock::time_point> nearest;
  // The nearest deadline over the context and all its ancestors: a 5-second child under a 2-second
  // parent reports the parent's.
  for (State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (s->deadline && (!nearest || *s->deadline < *nearest)) nearest = s->deadline;
  }
  return nearest;
}

void Context::Wait() const {
  std::unique_lock lock(state_->mutex);
  // On the background context this never returns, since nothing sets its done flag.
  state_->cv.wait(lock, [&] { return state_->done; });
}

bool Context::SleepFor(Clock::duration duration) const {
  std::unique_lock lock(state_->mutex);
  // True when the full duration elapsed, false as soon as the context is done.
  return !state_->cv.wait_for(lock, duration, [&] { return state_->done; });
}

DoneCallback Context::OnDone(std::function<void()> callback) const {
  DoneCallback registration;
  if (!state_->cancellable) return registration;  // it would never run
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->done) {
      auto id = state_->nextCallbackId++;
      state_->callbacks.emplace(id, std::move(callback));
      registration.state_ = state_;
      registration.id_ = id;
      return registration;
    }
  }
  // Already done: the callback runs at once on the calling thread, and the returned registration
  // is empty.
  callback();
  return registration;
}

}  // namespace zelvik
