// A cancellable context: the one way a request, a tool run or a background task learns
// that it should stop. Contexts form a tree; cancelling a parent cancels every child.
// A context with a deadline cancels itself when the deadline passes (a shared timer thread
// does that), so waiting code only ever has to watch one thing.
//
// Context is a cheap copyable handle. Background() is never cancelled.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/error.h"

namespace zelvik {

using Clock = std::chrono::steady_clock;

class Context;

// Cancels the context it was made with (and its children). Safe to call more than once
// and from any thread. Copyable; calling any copy cancels.
class CancelFunc {
 public:
  CancelFunc() = default;
  void operator()() const;

 private:
  friend class Context;
  explicit CancelFunc(std::shared_ptr<void> state) : state_(std::move(state)) {}
  std::shared_ptr<void> state_;
};

// Registration of a callback that runs once when a context is done. Removing the
// registration (destroying this object) guarantees the callback will not start afterwards
// and waits for a running call to finish.
class DoneCallback {
 public:
  DoneCallback() = default;
  DoneCallback(DoneCallback&& other) noexcept { *this = std::move(other); }
  DoneCallback& operator=(DoneCallback&& other) noexcept;
  DoneCallback(const DoneCallback&) = delete;
  DoneCallback& operator=(const DoneCallback&) = delete;
  ~DoneCallback() { Reset(); }
  void Reset();
  // True while a callback is registered (false for a context that can never end).
  bool Active() const { return state_ != nullptr; }

 private:
  friend class Context;
  std::shared_ptr<void> state_;
  unsigned long long id_ = 0;
};

class Context {
 public:
  // The root context: never done.
  static Context Background();

  // A child that is cancelled by the returned function or when the parent is done.
  static std::pair<Context, CancelFunc> WithCancel(const Context& parent);

  // A child that is also cancelled (with DeadlineExceeded) at `deadline`.
  static std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline);
  static std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout) {
    return WithDeadline(parent, Clock::now() + timeout);
  }

  Context();  // same as Background()

  bool Done() const;

  // Why the context is done: a Cancelled or DeadlineExceeded error, or no error while it runs.
  // Texts are "context canceled" and "context deadline exceeded".
  Error Err() const;

  // The nearest deadline of this context or its ancestors.
  std::optional<Clock::time_point> Deadline() const;

  // Blocks until the context is done.
  void Wait() const;

  // Sleeps for `duration` unless the context is done first; returns true when the full
  // time passed, false when the context ended the wait.
  bool SleepFor(Clock::duration duration) const;

  // Runs `callback` once when the context is done (at once, on this thread, when it already
  // is). The callback runs on whichever thread cancels; it must be short and must not
  // block on this context.
  DoneCallback OnDone(std::function<void()> callback) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// The errors a context reports; exposed so tests and callers can compare kinds.
Error CancelledError();
Error DeadlineExceededError();

}  // namespace zelvik
