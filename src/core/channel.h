// A bounded, closable, thread-safe queue with one sending side and one receiving side.
//
// MakeChannel<T>(capacity) returns a Sender and a Receiver. Capacity 0 is a true hand-off:
// Send returns only once the receiver has taken the value. The sides own the channel's
// ends: when the last copy of the Sender goes away the channel is closed (so a worker
// closes it on every path, early returns and exceptions included), and when the last copy
// of the Receiver goes away the channel is abandoned (so a worker blocked on a reader that
// left wakes up and stops). Both operations also give up when a context is done.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/context.h"

namespace zelvik {

enum class SendResult { Sent, Cancelled, Abandoned, Closed };
enum class ReceiveStatus { Value, Closed, Cancelled, TimedOut };

namespace channel_detail {

template <class T>
struct Shared {
  explicit Shared(std::size_t cap) : capacity(cap) {}

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<T> items;
  const std::size_t capacity;
  bool closed = false;
  bool abandoned = false;
  unsigned long long taken = 0;  // values the receiver has removed so far
  unsigned long long put = 0;    // values the senders have added so far

  void Close() {
    std::lock_guard lock(mutex);
    closed = true;
    changed.notify_all();
  }
  void Abandon() {
    std::lock_guard lock(mutex);
    abandoned = true;
    items.clear();
    changed.notify_all();
  }
  void Wake() {
    std::lock_guard lock(mutex);
    changed.notify_all();
  }
};

// Owned by every copy of one side; its destructor ends that side.
template <class T>
struct SenderEnd {
  explicit SenderEnd(std::shared_ptr<Shared<T>> s) : shared(std::move(s)) {}
  SenderEnd(const SenderEnd&) = delete;
  SenderEnd& operator=(const SenderEnd&) = delete;
  ~SenderEnd() { shared->Close(); }
  std::shared_ptr<Shared<T>> shared;
};
template <class T>
struct ReceiverEnd {
  explicit ReceiverEnd(std::shared_ptr<Shared<T>> s) : shared(std::move(s)) {}
  ReceiverEnd(const ReceiverEnd&) = delete;
  ReceiverEnd& operator=(const ReceiverEnd&) = delete;
  ~ReceiverEnd() { shared->Abandon(); }
  std::shared_ptr<Shared<T>> shared;
};

}  // namespace channel_detail

template <class T>
class Receiver;
template <class T>
class Sender;
template <class T>
std::pair<Sender<T>, Receiver<T>> MakeChannel(std::size_t capacity);

template <class T>
class Sender {
 public:
  Sender() = default;

  // Waits for room (for capacity 0: for the receiver to take the value). Gives up when the
  // context is done, the receiver abandoned the channel, or the channel is closed.
  SendResult Send(const Context& ctx, T value) const {
    auto& s = *end_->shared;
    // Declared before the lock so it is removed after the lock is released: a running
    // wake-up callback takes the channel's lock.
    DoneCallback wake;
    std::unique_lock lock(s.mutex);
    auto roomy = [&] {
      if (s.capacity == 0) return s.items.empty();
      return s.items.size() < s.capacity;
    };
    auto ready = [&] { return s.abandoned || s.closed || ctx.Done() || roomy(); };
    // Registering for the context's end costs locks on every call, so it happens only
    // when there is something to wait for.
    auto waitUntil = [&](auto&& condition) {
      if (condition()) return;
      if (!wake.Active()) {
        lock.unlock();
        wake = ctx.OnDone([&s] { s.Wake(); });
        lock.lock();
      }
      s.changed.wait(lock, condition);
    };
    waitUntil(ready);
    if (s.abandoned) return SendResult::Abandoned;
    if (s.closed) return SendResult::Closed;
    if (ctx.Done()) return SendResult::Cancelled;
    s.items.push_back(std::move(value));
    auto mine = ++s.put;
    if (s.capacity > 0) {
      lock.unlock();  // the woken receiver should not find the lock still held
      s.changed.notify_all();
      return SendResult::Sent;
    }
    s.changed.notify_all();
    // Hand-off: wait until the receiver has taken this value.
    waitUntil([&] { return s.taken >= mine || s.abandoned || ctx.Done(); });
    if (s.taken >= mine) return SendResult::Sent;
    if (s.abandoned) return SendResult::Abandoned;
    // Cancelled before the hand-off: take the value back so it is never read.
    if (!s.items.empty()) {
      s.items.pop_back();
      --s.put;
    }
    return SendResult::Cancelled;
  }

  // Sends only when there is room at once (never for capacity 0); never waits. A full
  // channel drops the value and reports Cancelled.
  SendResult TrySend(T value) const {
    auto& s = *end_->shared;
    std::unique_lock lock(s.mutex);
    if (s.abandoned) return SendResult::Abandoned;
    if (s.closed) return SendResult::Closed;
    if (s.capacity == 0 || s.items.size() >= s.capacity) return SendResult::Cancelled;
    s.items.push_back(std::move(value));
    ++s.put;
    lock.unlock();
    s.changed.notify_all();
    return SendResult::Sent;
  }

  // Closes the channel now; pending values can still be received.
  void Close() const { end_->shared->Close(); }

  bool Abandoned() const {
    std::lock_guard lock(end_->shared->mutex);
    return end_->shared->abandoned;
  }

  explicit operator bool() const { return end_ != nullptr; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> MakeChannel(std::size_t capacity);
  std::shared_ptr<channel_detail::SenderEnd<T>> end_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;

  struct Received {
    ReceiveStatus status = ReceiveStatus::Closed;
    std::optional<T> value;
  };

  // Waits for the next value. Values sent before Close are still delivered; after them
  // the status is Closed.
  Received Receive(const Context& ctx = Context::Background()) const { return ReceiveUntil(ctx, std::nullopt); }

  // Like Receive, but gives up with TimedOut after `timeout`.
  Received ReceiveFor(const Context& ctx, Clock::duration timeout) const {
    return ReceiveUntil(ctx, Clock::now() + timeout);
  }

  // Non-blocking: a value when one is ready, else Closed or TimedOut.
  Received TryReceive() const { return ReceiveUntil(Context::Background(), Clock::now()); }

  // Stops receiving: every pending and future send fails with Abandoned.
  void Abandon() const { end_->shared->Abandon(); }

  explicit operator bool() const { return end_ != nullptr; }

 private:
  Received ReceiveUntil(const Context& ctx, std::optional<Clock::time_point> until) const {
    auto& s = *end_->shared;
    DoneCallback wake;  // before the lock, as in Send
    std::unique_lock lock(s.mutex);
    auto ready = [&] { return !s.items.empty() || s.closed || ctx.Done(); };
    if (!ready()) {
      if (until && Clock::now() >= *until) return {ReceiveStatus::TimedOut, std::nullopt};
      lock.unlock();
      wake = ctx.OnDone([&s] { s.Wake(); });
      lock.lock();
      if (until) {
        if (!s.changed.wait_until(lock, *until, ready)) return {ReceiveStatus::TimedOut, std::nullopt};
      } else {
        s.changed.wait(lock, ready);
      }
    }
    if (!s.items.empty()) {
      Received out{ReceiveStatus::Value, std::move(s.items.front())};
      s.items.pop_front();
      ++s.taken;
      lock.unlock();
      s.changed.notify_all();
      return out;
    }
    if (s.closed) return {ReceiveStatus::Closed, std::nullopt};
    return {ReceiveStatus::Cancelled, std::nullopt};
  }

  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> MakeChannel(std::size_t capacity);
  std::shared_ptr<channel_detail::ReceiverEnd<T>> end_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> MakeChannel(std::size_t capacity) {
  auto shared = std::make_shared<channel_detail::Shared<T>>(capacity);
  Sender<T> sender;
  sender.end_ = std::make_shared<channel_detail::SenderEnd<T>>(shared);
  Receiver<T> receiver;
  receiver.end_ = std::make_shared<channel_detail::ReceiverEnd<T>>(shared);
  return {std::move(sender), std::move(receiver)};
}

}  // namespace zelvik
