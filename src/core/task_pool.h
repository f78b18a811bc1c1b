// The threads that run background work: commands of the UI loop, provider workers, probes.
// A job may block for minutes (a sign-in wait, a stream read), so the pool never makes a
// job wait for another: a job starts on an idle thread when there is one and on a new
// thread otherwise. Threads left idle for a while end, so a quiet program holds no spare
// threads. At exit the program calls Shutdown so no job is still running when main returns.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "core/context.h"

namespace zelvik {

class TaskPool {
 public:
  // The pool the whole program shares.
  static TaskPool& Shared();

  explicit TaskPool(std::chrono::milliseconds idleLimit = std::chrono::seconds(20));
  // Shuts down with a short wait (see Shutdown).
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Starts `job` at once. Jobs must not throw (the callers wrap them). After Shutdown the
  // job is dropped without running, which releases what it captured (a channel sender
  // closes, so its reader still ends).
  void Submit(std::function<void()> job);

  // Done once Shutdown starts. A job that waits on nothing else (a child reaper, a poll)
  // watches this so it ends with the program.
  Context Lifetime() const;

  // Stops taking jobs, cancels Lifetime(), lets idle threads go and waits up to `limit`
  // for running jobs to return, joining every thread that ended. Returns true when no
  // thread is left; a job stuck past the limit keeps its thread, which only ever touches
  // the pool's shared state (kept alive by that thread), never freed memory.
  bool Shutdown(std::chrono::milliseconds limit);

  // Threads alive now (running or idle), for tests.
  std::size_t Threads() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zelvik
