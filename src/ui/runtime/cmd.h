// Cmd: work a model asks the runtime to do after an update. A command is one of
//   - a task: a function run in the background that yields one message (a slow request,
//     a blocking channel read, a file scan); the runtime delivers the message to Update;
//   - a batch of commands run concurrently;
//   - a sequence of commands whose messages arrive in order;
//   - a tick: a message produced after a delay, without holding a thread while waiting;
//   - quit, and a few terminal requests.
// An empty Cmd means "nothing to do". Tasks must not touch model state: they report only
// through the message they return.
#pragma once

#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/runtime/msg.h"

namespace zelvik::ui {

using TickClock = std::chrono::steady_clock;

// Requests to the terminal that a model can make through a command.
enum class TerminalRequest { EnterAltScreen, ExitAltScreen, ShowCursor, HideCursor, ClearScreen };

class Cmd {
 public:
  enum class Kind { None, Task, Batch, Sequence, Tick, Quit, Terminal };

  Cmd() = default;

  // A task from any callable returning something a Msg can hold (a message struct, a
  // Msg, or an empty Msg for "no message").
  template <class F>
  requires(std::invocable<F&> && !std::same_as<std::decay_t<F>, Cmd> &&
           std::convertible_to<std::invoke_result_t<F&>, Msg>)
      Cmd(F task)  // NOLINT(google-explicit-constructor): lambdas are commands
      : node_(std::make_shared<Node>(Kind::Task)) {
    node_->task = [t = std::move(task)]() mutable -> Msg { return Msg(t()); };
  }

  // Runs all of `commands` at once; empty ones are dropped. Zero or one left give that.
  static Cmd Batch(std::vector<Cmd> commands);
  // Runs `commands` one after another, delivering each one's message before starting the
  // next; a quit in the list ends the program at that point.
  static Cmd Sequence(std::vector<Cmd> commands);
  // After `delay`, delivers make(the time it fired).
  static Cmd Tick(TickClock::duration delay, std::function<Msg(TickClock::time_point)> make);
  // Ends the program after the current update.
  static Cmd Quit();
  static Cmd Terminal(TerminalRequest request);
  static Cmd EnterAltScreen() { return Terminal(TerminalRequest::EnterAltScreen); }

  Kind GetKind() const { return node_ ? node_->kind : Kind::None; }
  bool Empty() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }

  // Runs a task (blocking) and returns its message; for other kinds returns an empty Msg.
  Msg RunTask() const { return node_ && node_->task ? node_->task() : Msg(); }
  const std::vector<Cmd>& Children() const;
  TickClock::duration Delay() const { return node_ ? node_->delay : TickClock::duration{}; }
  Msg Fire(TickClock::time_point at) const { return node_ && node_->tick ? node_->tick(at) : Msg(); }
  TerminalRequest Request() const { return node_ ? node_->request : TerminalRequest::ClearScreen; }

 private:
  static Cmd Group(Kind kind, std::vector<Cmd> commands);
  struct Node {
    explicit Node(Kind k) : kind(k) {}
    Kind kind;
    std::function<Msg()> task;
    std::vector<Cmd> children;
    TickClock::duration delay{};
    std::function<Msg(TickClock::time_point)> tick;
    TerminalRequest request = TerminalRequest::ClearScreen;
  };
  std::shared_ptr<Node> node_;
};

// Shorthand for Cmd::Batch({a, b, ...}).
template <class... Cmds>
Cmd Batch(Cmds&&... commands) {
  return Cmd::Batch(std::vector<Cmd>{Cmd(std::forward<Cmds>(commands))...});
}

// A command that does no work and yields `msg`: how an Update hands a message to itself or
// to its parent on the next turn of the loop.
Cmd Yield(Msg msg);

// The message a quit command yields; models may also return it from a task.
struct QuitMsg {};

}  // namespace zelvik::ui
