/*
 * Tests the sender/receiver pair that MakeChannel returns: buffered values keep their order, the
 * non-blocking TrySend and TryReceive calls never wait, and losing the last sender closes the
 * channel. A zero-capacity channel is a hand-off. A blocked Send or Receive ends on a cancelled
 * context, on the receiver leaving or on a timeout. The timing tests rely on helper threads that
 * sleep for a few tens of milliseconds before acting.
 */
#include "core/channel.h"

#include <gtest/gtest.h>

#include <thread>

namespace zelvik {
namespace {

using namespace std::chrono_literals;

TEST(Channel, BufferedValuesArriveInOrderThenClosed) {
  auto [tx, rx] = MakeChannel<int>(4);
  // A capacity of 4 holds all four values with no reader, so each Send returns Sent without
  // waiting.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tx.Send(Context::Background(), i), SendResult::Sent);
  // Closing after the sends still lets the receiver drain the four buffered values before it sees
  // Closed.
  tx.Close();
  for (int i = 0; i < 4; ++i) {
    auto got = rx.Receive();
    ASSERT_EQ(got.status, ReceiveStatus::Value);
    EXPECT_EQ(*got.value, i);
  }
  EXPECT_EQ(rx.Receive().status, ReceiveStatus::Closed);
}

TEST(Channel, TrySendDropsWhenFullAndNeverWaits) {
  auto [tx, rx] = MakeChannel<int>(1);
  EXPECT_EQ(tx.TrySend(1), SendResult::Sent);
  // The one slot is taken, so TrySend reports Cancelled instead of blocking.
  EXPECT_EQ(tx.TrySend(2), SendResult::Cancelled);
  EXPECT_EQ(*rx.TryReceive().value, 1);
  // An empty channel makes TryReceive report TimedOut rather than wait.
  EXPECT_EQ(rx.TryReceive().status, ReceiveStatus::TimedOut);
  auto [handTx, handRx] = MakeChannel<int>(0);
  // With zero capacity and no reader waiting, there is nothing to hand the value to.
  EXPECT_EQ(handTx.TrySend(1), SendResult::Cancelled);
  rx.Abandon();
  EXPECT_EQ(tx.TrySend(3), SendResult::Abandoned);
}

TEST(Channel, DroppingTheSenderCloses) {
  Receiver<int> rx;
  {
    auto [tx, r] = MakeChannel<int>(0);
    // Copying into the outer `rx` keeps a receiver alive while `tx` is destroyed at the closing
    // brace.
    rx = r;
  }
  EXPECT_EQ(rx.Receive().status, ReceiveStatus::Closed);
}

TEST(Channel, ZeroCapacityIsAHandOff) {
  auto [tx, rx] = MakeChannel<int>(0);
  std::atomic<bool> returned{false};
  // The init-capture gives the thread its own copy of the sender.
  std::thread sender([&, tx = tx] {
    EXPECT_EQ(tx.Send(Context::Background(), 7), SendResult::Sent);
    returned = true;
  });
  // The 50 ms gives the sender time to return if Send did not wait, so `returned` still being
  // false shows it is blocked.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned.load()) << "a send on a zero-capacity channel must wait for the reader";
  auto got = rx.Receive();
  ASSERT_EQ(got.status, ReceiveStatus::Value);
  EXPECT_EQ(*got.value, 7);
  sender.join();
  EXPECT_TRUE(returned.load());
}

TEST(Channel, BlockedSendGivesUpWhenContextCancelled) {
  auto [tx, rx] = MakeChannel<int>(0);
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(30ms);
    cancel();
  });
  EXPECT_EQ(tx.Send(ctx, 1), SendResult::Cancelled);
  canceller.join();
  // The value that was never handed over is not delivered later.
  EXPECT_EQ(rx.TryReceive().status, ReceiveStatus::TimedOut);
}

TEST(Channel, BlockedSendWakesWhenReaderLeaves) {
  auto [tx, rx] = MakeChannel<int>(1);
  EXPECT_EQ(tx.Send(Context::Background(), 1), SendResult::Sent);
  // The receiver moves into the thread, so resetting it there leaves the channel with no receiver.
  std::thread reader([rx = std::move(rx)]() mutable {
    std::this_thread::sleep_for(30ms);
    rx = Receiver<int>();  // the last receiver goes away
  });
  // The slot is already full from the first Send, so this call blocks until the reader leaves.
  EXPECT_EQ(tx.Send(Context::Background(), 2), SendResult::Abandoned);
  reader.join();
}

TEST(Channel, ReceiveGivesUpWhenContextCancelledOrTimedOut) {
  auto [tx, rx] = MakeChannel<int>(1);
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(30ms);
    cancel();
  });
  EXPECT_EQ(rx.Receive(ctx).status, ReceiveStatus::Cancelled);
  canceller.join();
  // Nothing was sent and Background never cancels, so only the 20 ms limit can end this wait.
  EXPECT_EQ(rx.ReceiveFor(Context::Background(), 20ms).status, ReceiveStatus::TimedOut);
}

}  // namespace
}  // namespace zelvik
