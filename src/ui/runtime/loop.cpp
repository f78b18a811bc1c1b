// The message loop: queue, timers, command execution and frame pacing.
#include "ui/runtime/loop.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <vector>

#include "core/io_guard.h"
#include "core/task_pool.h"

namespace zelvik::ui {
namespace {

using Clock = TickClock;

// Internal messages a worker posts to the loop.
struct TaskFailedMsg {
  // Carries a command's exception text from a worker thread to the loop thread, where deliver
  // turns it into the error that Run returns.
  std::string what;
};
// Lets a terminal step inside a sequence, which runs on a worker, reach the terminal sink on the
// loop thread, in order with the messages of the sequence's other steps.
struct TerminalRequestMsg {
  TerminalRequest request;
};

// Runs any command to completion on the calling worker thread, posting its messages in
// order (used for sequences, whose steps must not overlap).
void RunInline(const Cmd& cmd, const std::function<void(Msg)>& post) {
  // Nested batches and sequences both run step by step here, so nothing inside a sequence
  // overlaps.
  switch (cmd.GetKind()) {
    case Cmd::Kind::None:
      return;
    case Cmd::Kind::Task:
      post(cmd.RunTask());
      return;
    case Cmd::Kind::Batch:
    case Cmd::Kind::Sequence:
      for (const auto& child : cmd.Children()) RunInline(child, post);
      return;
    case Cmd::Kind::Tick:
      // Inside a sequence a tick sleeps on this worker instead of becoming a loop timer, so the
      // following steps wait for its delay.
      std::this_thread::sleep_for(cmd.Delay());
      post(cmd.Fire(Clock::now()));
      return;
    case Cmd::Kind::Quit:
      // Posted as a message rather than acted on, so the quit arrives after the messages of the
      // earlier steps.
      post(QuitMsg{});
      return;
    case Cmd::Kind::Terminal:
      post(TerminalRequestMsg{cmd.Request()});
      return;
  }
}

}  // namespace

// Shared through a shared_ptr because workers keep only a weak_ptr to it: once the Loop is gone
// their posts go nowhere.
struct Loop::Inbox {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Msg> messages;
  bool quit = false;
  bool redraw = false;
  bool closed = false;  // Run has ended; later messages are dropped
  unsigned long long frames = 0;

  void Post(Msg msg) {
    if (msg.Empty()) return;
    std::lock_guard lock(mutex);
    // After Run or the destructor has closed the inbox, late posts from workers are dropped.
    if (closed) return;
    messages.push_back(std::move(msg));
    changed.notify_one();
  }
};

Loop::Loop(Model& model, FrameSink frames, Options options)
    : model_(model), frames_(std::move(frames)), options_(options), inbox_(std::make_shared<Inbox>()) {
  // frameInterval divides by fps, so a value of 0 or less would divide by zero or give a negative
  // interval.
  if (options_.fps < 1) options_.fps = 1;
}

// Closing here drops any post that still reaches the inbox while a worker holds a locked
// reference.
Loop::~Loop() {
  std::lock_guard lock(inbox_->mutex);
  inbox_->closed = true;
  inbox_->messages.clear();
}

void Loop::Send(Msg msg) { inbox_->Post(std::move(msg)); }

void Loop::Quit() {
  std::lock_guard lock(inbox_->mutex);
  inbox_->quit = true;
  inbox_->changed.notify_one();
}

void Loop::Redraw() {
  std::lock_guard lock(inbox_->mutex);
  inbox_->redraw = true;
  inbox_->changed.notify_one();
}

unsigned long long Loop::Frames() const {
  std::lock_guard lock(inbox_->mutex);
  return inbox_->frames;
}

Error Loop::Run() {
  struct Timer {
    Clock::time_point due;
    unsigned long long order;
    Cmd tick;
    // Timers due at the same instant fire in the order they were scheduled; std::greater turns the
    // priority_queue into a min-heap.
    bool operator>(const Timer& o) const { return due != o.due ? due > o.due : order > o.order; }
  };
  std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers;
  unsigned long long timerOrder = 0;
  // For example, fps 60 gives 16666 microseconds between frames.
  const auto frameInterval = std::chrono::microseconds(1'000'000 / options_.fps);
  // lastFrame starts at the clock's epoch and dirty starts true, so the first pass draws the
  // initial view at once.
  Clock::time_point lastFrame{};
  bool dirty = true;
  bool quitting = false;
  Error failure;

  auto closeInbox = [this] {
    std::lock_guard lock(inbox_->mutex);
    inbox_->closed = true;
    inbox_->messages.clear();
  };

  // Commands are turned into work here; ticks become timers of the loop itself, so a
  // waiting timer holds no thread.
  std::function<void(const Cmd&)> schedule = [&](const Cmd& cmd) {
    switch (cmd.GetKind()) {
      case Cmd::Kind::None:
        return;
      case Cmd::Kind::Task:
      case Cmd::Kind::Sequence: {
        // A job that outlives the Loop posts nothing, because lock() then fails.
        std::weak_ptr<Inbox> weak = inbox_;
        TaskPool::Shared().Submit([weak, cmd] {
          auto post = [&weak](Msg m) {
            if (auto inbox = weak.lock()) inbox->Post(std::move(m));
          };
          // Exceptions become TaskFailedMsg here because pool jobs must not throw.
          try {
            RunInline(cmd, post);
          } catch (const std::exception& e) {
            post(TaskFailedMsg{e.what()});
          } catch (...) {
            post(TaskFailedMsg{"unknown exception"});
          }
        });
        return;
      }
      case Cmd::Kind::Batch:
        for (const auto& child : cmd.Children()) schedule(child);
        return;
      case Cmd::Kind::Tick:
        // The loop owns the timer, so no thread is held while it waits.
        timers.push({Clock::now() + cmd.Delay(), timerOrder++, cmd});
        return;
      case Cmd::Kind::Quit:
        quitting = true;
        return;
      case Cmd::Kind::Terminal:
        if (terminal_) terminal_(cmd.Request());
        return;
    }
  };

  // Internal messages are handled before the model sees them; only a real Update marks the view
  // dirty.
  auto deliver = [&](const Msg& msg) {
    if (msg.Empty()) return;
    if (msg.Is<QuitMsg>()) {
      quitting = true;
      return;
    }
    if (auto* failed = msg.As<TaskFailedMsg>()) {
      failure = Error::New("command: " + failed->what);
      return;
    }
    if (auto* request = msg.As<TerminalRequestMsg>()) {
      if (terminal_) terminal_(request->request);
      return;
    }
    Cmd next;
    {
      LoopThreadMark mark;
      next = model_.Update(msg);
    }
    schedule(next);
    dirty = true;
  };

  try {
    schedule(model_.Init());
    while (!quitting && !failure) {
      auto now = Clock::now();
      // A frame is drawn only when the model changed and a full interval has passed; otherwise the
      // wait below ends when the frame becomes allowed.
      if (dirty && now - lastFrame >= frameInterval) {
        std::string view;
        {
          LoopThreadMark mark;
          view = model_.View();
        }
        frames_(view);
        lastFrame = now;
        dirty = false;
        // Frames() reads the counter from other threads, so it is bumped under the inbox lock.
        std::lock_guard lock(inbox_->mutex);
        ++inbox_->frames;
      }

      std::deque<Msg> batch;
      {
        std::unique_lock lock(inbox_->mutex);
        // Wake for a message, a timer falling due or a frame that was held back.
        std::optional<Clock::time_point> until;
        if (!timers.empty()) until = timers.top().due;
        // The loop wakes at the earlier of the next timer and the next allowed frame. Example:
        // lastFrame at t, interval 16.6 ms, timer due at t+100 ms gives a wake-up at t+16.6 ms.
        if (dirty) until = until ? std::min(*until, lastFrame + frameInterval) : lastFrame + frameInterval;
        auto ready = [&] { return !inbox_->messages.empty() || inbox_->quit || inbox_->redraw; };
        if (until)
          inbox_->changed.wait_until(lock, *until, ready);
        else
          inbox_->changed.wait(lock, ready);
        if (inbox_->quit) quitting = true;
        if (inbox_->redraw) dirty = true;
        inbox_->redraw = false;
        // The whole queue is taken at once, so the lock is not held while Update runs and new
        // posts land in the emptied deque.
        batch.swap(inbox_->messages);
      }
      for (const auto& msg : batch) {
        // Once a quit or failure is seen, the rest of the batch is not delivered.
        if (quitting || failure) break;
        deliver(msg);
      }
      now = Clock::now();
      // Every timer due by now fires in this pass, each stamped with the same now.
      while (!timers.empty() && timers.top().due <= now && !quitting && !failure) {
        Timer timer = timers.top();
        timers.pop();
        deliver(timer.tick.Fire(now));
      }
    }
  } catch (const std::exception& e) {
    failure = Error::New(std::string("update: ") + e.what());
  } catch (...) {
    failure = Error::New("update: unknown exception");
  }
  // Runs on every way out, including after an exception, so later posts are dropped and queued
  // messages are freed.
  closeInbox();
  return failure;
}

}  // namespace zelvik::ui
