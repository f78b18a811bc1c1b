/*
 * Tests the Context tree. Background never finishes, and WithCancel and WithTimeout derive
 * children that finish when they or an ancestor do. Err, Deadline, Wait, SleepFor and OnDone
 * report that state, and each cancel function may be called more than once.
 */
#include "core/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zelvik {
namespace {

using namespace std::chrono_literals;

TEST(Context, BackgroundIsNeverDone) {
  auto ctx = Context::Background();
  EXPECT_FALSE(ctx.Done());
  EXPECT_FALSE(ctx.Err());
  // SleepFor returns true when it slept the whole time, and false when it was cut short by
  // cancellation.
  EXPECT_TRUE(ctx.SleepFor(1ms));
}

TEST(Context, CancelReachesChildrenButNotParent) {
  auto [parent, cancelParent] = Context::WithCancel(Context::Background());
  auto [child, cancelChild] = Context::WithCancel(parent);
  auto [grandchild, cancelGrandchild] = Context::WithCancel(child);
  cancelChild();
  EXPECT_FALSE(parent.Done());
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(grandchild.Done());
  EXPECT_TRUE(grandchild.Err().Is(ErrorKind::Cancelled));
  // The error text is fixed; here it reaches the grandchild although only its parent was
  // cancelled.
  EXPECT_EQ(grandchild.Err().Message(), "context canceled");
  cancelParent();
  cancelParent();  // twice is harmless
  EXPECT_TRUE(parent.Done());
  // A child made from a finished parent is finished at once.
  auto [late, cancelLate] = Context::WithCancel(parent);
  EXPECT_TRUE(late.Done());
}

TEST(Context, DeadlineCancelsWithDeadlineError) {
  auto start = Clock::now();
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 50ms);
  ctx.Wait();
  EXPECT_GE(Clock::now() - start, 45ms);
  // Wait returned because the deadline passed, so the error kind is DeadlineExceeded rather than
  // Cancelled.
  EXPECT_TRUE(ctx.Err().Is(ErrorKind::DeadlineExceeded));
  EXPECT_EQ(ctx.Err().Message(), "context deadline exceeded");
  // The nearest deadline of the ancestors is reported.
  auto [outer, c1] = Context::WithTimeout(Context::Background(), 1h);
  auto [inner, c2] = Context::WithTimeout(outer, 2h);
  ASSERT_TRUE(inner.Deadline());
  // The outer 1 h deadline comes before the inner 2 h one, so inner reports about now + 1 h, under
  // the 90-minute bound.
  EXPECT_LT(*inner.Deadline(), Clock::now() + 90min);
}

TEST(Context, SleepWakesAtOnceWhenCancelled) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(30ms);
    cancel();
  });
  auto start = Clock::now();
  EXPECT_FALSE(ctx.SleepFor(10s));
  // The 5 s bound is far below the 10 s sleep, so passing shows that cancel woke the sleeper.
  EXPECT_LT(Clock::now() - start, 5s);
  canceller.join();
}

TEST(Context, OnDoneRunsOnceAndNotAfterRemoval) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::atomic<int> calls{0};
  // OnDone returns a handle; `removed` is destroyed at the brace before cancel, so `calls` ends at
  // 1 and not 101.
  auto kept = ctx.OnDone([&] { ++calls; });
  {
    auto removed = ctx.OnDone([&] { calls += 100; });
  }
  cancel();
  cancel();
  EXPECT_EQ(calls.load(), 1);
  // Registering on a finished context runs the callback at once.
  auto immediate = ctx.OnDone([&] { ++calls; });
  EXPECT_EQ(calls.load(), 2);
}

}  // namespace
}  // namespace zelvik
