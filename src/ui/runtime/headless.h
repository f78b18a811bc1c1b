// A driver that runs a model without a terminal, for tests: messages are fed by hand,
// commands are collected and run synchronously on request, ticks fire on a virtual clock,
// and the view is read as text with or without its styling.
//
//     ui::Headless h(screen);
//     h.Start();                 // Init; its command waits in the pending list
//     h.Resize(100, 30);
//     h.Key("down");
//     h.RunTasks();              // run pending tasks, deliver their messages
//     h.Advance(std::chrono::milliseconds(900));  // fire ticks due by then
//     EXPECT_THAT(h.Plain(), HasSubstr("..."));
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "ui/runtime/cmd.h"
#include "ui/runtime/events.h"
#include "ui/runtime/model.h"

namespace zelvik::ui {

// A key message as the terminal decoder would build it from a key's name ("enter",
// "ctrl+c", "j", " ", "alt+b", "я").
KeyMsg MakeKey(std::string_view name);
// A bracketed paste of `text`.
KeyMsg MakePaste(std::string_view text);

class Headless {
 public:
  explicit Headless(Model& model);

  void Start();
  void Send(const Msg& msg);
  void Key(std::string_view name) { Send(MakeKey(name)); }
  // One key per character of `text`.
  void Type(std::string_view text);
  void Paste(std::string_view text) { Send(MakePaste(text)); }
  void Resize(int width, int height) { Send(WindowSizeMsg{width, height}); }

  // Runs pending tasks (and the commands their messages lead to) until only ticks are
  // left, or the program quit, or `maxMessages` were delivered. Returns the number of
  // messages delivered.
  int RunTasks(int maxMessages = 10000);
  // Moves the virtual clock forward, firing in order every tick that falls due and
  // running the tasks that follow each.
  int Advance(TickClock::duration by, int maxMessages = 10000);

  // The pending commands, taken out without running them (ticks included).
  std::vector<Cmd> TakePending();
  bool HasPendingTasks() const { return !pending_.empty(); }
  std::size_t PendingTicks() const { return ticks_.size(); }

  bool Quitted() const { return quitted_; }
  const std::vector<TerminalRequest>& TerminalRequests() const { return terminal_; }
  // Every message delivered to Update, in order.
  const std::vector<Msg>& Delivered() const { return delivered_; }

  std::string View() const;
  // The view without escape sequences.
  std::string Plain() const;

 private:
  void Schedule(const Cmd& cmd);

  struct Timer {
    TickClock::time_point due;
    unsigned long long order;
    Cmd cmd;
    Cmd then;  // the rest of a sequence, waiting for this tick
  };

  Model& model_;
  std::deque<Cmd> pending_;
  std::vector<Timer> ticks_;
  std::vector<Msg> delivered_;
  std::vector<TerminalRequest> terminal_;
  TickClock::time_point now_;
  unsigned long long nextOrder_ = 0;
  bool quitted_ = false;
};

}  // namespace zelvik::ui
