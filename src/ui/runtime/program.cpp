// The full-screen program runner: terminal, input thread, renderer and loop together.
#include "ui/runtime/program.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "ui/input/decoder.h"
#include "ui/render/renderer.h"
#include "ui/runtime/events.h"

namespace zelvik::ui {

// The loop's sinks capture this, so State has to stay at one address; Program keeps it behind a
// unique_ptr.
struct Program::State {
  State(Model& model, ProgramOptions opts)
      : options(std::move(opts)),
        loop(
            model, [this](const std::string& view) { Draw(view); }, Loop::Options{options.fps}) {
    loop.SetTerminalSink([this](TerminalRequest r) { Request(r); });
  }

  // Both run on the loop thread.
  void Draw(const std::string& view) {
    // terminal is null before Run opens it and after Run resets it; frames and requests are then
    // ignored.
    if (!terminal) return;
    // The size comes from atomics that the input thread writes in SendSize, not from the model.
    TerminalSize size{width.load(), height.load()};
    renderer.Resize(size.width, size.height);
    // exchange clears the flag, so one resume causes exactly one full repaint.
    if (repaint.exchange(false)) renderer.Invalidate();
    std::string bytes = renderer.Frame(view);
    if (!bytes.empty()) {
      // Only the first write error is kept; Run reports it as a draw error only if the loop itself
      // returned none.
      if (auto err = terminal->Write(bytes); err && !writeError) writeError = err;
    }
  }

  void Request(TerminalRequest r) {
    if (!terminal) return;
    switch (r) {
      case TerminalRequest::EnterAltScreen:
      case TerminalRequest::ExitAltScreen:
        // A terminal that refuses the switch ends the program like a refused frame.
        if (auto err = terminal->SetAltScreen(r == TerminalRequest::EnterAltScreen); err && !writeError) {
          writeError = err;
        }
        renderer.Invalidate();
        break;
      case TerminalRequest::ShowCursor:
      case TerminalRequest::HideCursor:
        if (auto err = terminal->SetCursorVisible(r == TerminalRequest::ShowCursor); err && !writeError) {
          writeError = err;
        }
        break;
      case TerminalRequest::ClearScreen:
        renderer.Invalidate();
        break;
    }
    loop.Redraw();
  }

  void ReadInput() {
    InputDecoder decoder;
    while (!stopping) {
      // A timeout is used only while the decoder holds a partial sequence; otherwise Read blocks
      // until input, a resize, a wake or a close.
      auto timeout = decoder.Pending() ? std::optional(options.escapeTimeout) : std::nullopt;
      TerminalInput in = terminal->Read(timeout);
      if (stopping) break;
      if (!in.bytes.empty()) {
        for (auto& msg : decoder.Feed(in.bytes)) loop.Send(std::move(msg));
      } else if (!in.resized && !in.woken && !in.closed && decoder.Pending()) {
        for (auto& msg : decoder.Flush()) loop.Send(std::move(msg));
      }
      if (in.resumed) {
        // After a resume the screen's contents are unknown, so the next frame is drawn in full.
        repaint = true;
        loop.Redraw();
      }
      if (in.resized) SendSize();
      if (in.closed) {
        loop.Quit();
        break;
      }
    }
  }

  void SendSize() {
    TerminalSize size = terminal->Size();
    // The atomics are updated before the message is sent, so Draw may already use the new size
    // before Update has seen it.
    width = size.width;
    height = size.height;
    loop.Send(WindowSizeMsg{size.width, size.height});
  }

  ProgramOptions options;
  Loop loop;
  std::unique_ptr<Terminal> terminal;
  Renderer renderer;
  std::atomic<int> width{0}, height{0};
  std::atomic<bool> repaint{false};
  std::atomic<bool> stopping{false};
  Error writeError;
};

Program::Program(Model& model, ProgramOptions options) : state_(std::make_unique<State>(model, std::move(options))) {}

Program::~Program() = default;

void Program::Send(Msg msg) { state_->loop.Send(std::move(msg)); }
void Program::Quit() { state_->loop.Quit(); }

Error Program::Run() {
  auto& s = *state_;
  auto opened = Terminal::OpenPath(s.options.terminalPath);
  if (!opened.ok()) return opened.error();
  s.terminal = std::move(opened.value);
  // On a failed start the terminal is dropped, so Draw and Request do nothing.
  if (auto err = s.terminal->Start(s.options.modes)) {
    s.terminal.reset();
    return Wrap(err, "start terminal");
  }

  Error result;
  std::thread input;
  try {
    // The first size is queued before the input thread starts, so it comes before any key.
    s.SendSize();
    input = std::thread([&s] { s.ReadInput(); });
    result = s.loop.Run();
  } catch (const std::exception& e) {
    result = Error::New(std::string("run: ") + e.what());
  }
  // Order matters: set the flag, wake the blocked Read, join, and only then restore the terminal,
  // so the input thread never reads from a restored terminal.
  s.stopping = true;
  s.terminal->Wake();
  if (input.joinable()) input.join();
  s.terminal->Restore();
  s.terminal.reset();
  // An error from the loop takes precedence over a write error.
  if (!result && s.writeError) result = Wrap(s.writeError, "draw");
  return result;
}

}  // namespace zelvik::ui
