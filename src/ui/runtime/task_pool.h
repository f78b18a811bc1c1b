// The threads that run commands. A command may block for minutes (a sign-in wait, a
// stream read), so the pool never makes a job wait for another: a job starts on an idle
// thread when there is one and on a new thread otherwise. Threads left idle for a while
// end, so a quiet program holds no spare threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace zelvik::ui {

class TaskPool {
 public:
  // The pool all programs share.
  static TaskPool& Shared();

  explicit TaskPool(std::chrono::milliseconds idleLimit = std::chrono::seconds(20));
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Starts `job` at once. Jobs must not throw (the runtime wraps them).
  void Submit(std::function<void()> job);

  // Threads alive now (running or idle), for tests.
  std::size_t Threads() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zelvik::ui
