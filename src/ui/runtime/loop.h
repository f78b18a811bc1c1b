// Loop: the event loop that runs a model. Messages from anywhere (input, finished
// commands, timers, Send) queue up; the loop thread applies them to the model one by one,
// starts the commands updates return, and after a burst draws one frame through the frame
// sink, at most `fps` times a second. Model state is touched only on the thread that
// called Run. Waiting is blocking: an idle loop uses no CPU.
//
// The loop knows no terminal; Program connects it to one, tests to a memory sink.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/error.h"
#include "ui/runtime/cmd.h"
#include "ui/runtime/model.h"

namespace zelvik::ui {

class Loop {
 public:
  struct Options {
    int fps = 60;
  };
  using FrameSink = std::function<void(const std::string& view)>;
  using TerminalSink = std::function<void(TerminalRequest)>;

  Loop(Model& model, FrameSink frames, Options options);
  Loop(Model& model, FrameSink frames) : Loop(model, std::move(frames), Options{}) {}
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Where terminal requests from commands go (ignored when unset).
  void SetTerminalSink(TerminalSink sink) { terminal_ = std::move(sink); }

  // Queues a message; safe from any thread, also before Run and after it ended (then the
  // message is dropped).
  void Send(Msg msg);
  // Ends Run after the messages already queued.
  void Quit();
  // Asks for a frame even though no message changed the model (the screen was disturbed).
  void Redraw();

  // Runs the model until a quit command, Quit(), or a failure: an exception from the
  // model or a command ends the loop with an error.
  Error Run();

  // Frames drawn so far (for tests and statistics).
  unsigned long long Frames() const;

  struct Inbox;

 private:
  void Execute(const Cmd& cmd);

  Model& model_;
  FrameSink frames_;
  TerminalSink terminal_;
  Options options_;
  std::shared_ptr<Inbox> inbox_;
};

}  // namespace zelvik::ui
