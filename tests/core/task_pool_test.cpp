/*
 * Tests TaskPool. Submitted jobs get threads that exit after an idle period, and a blocked job
 * does not hold back others. Shutdown ends the Lifetime context, waits up to a limit for running
 * jobs, and makes later Submit calls drop their job unrun. The tests poll with short sleeps under
 * a 10 s cap instead of waiting forever.
 */
#include "core/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace zelvik {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, ReusesIdleThreadsAndLetsThemGo) {
  // Threads idle for 200 ms exit, so the count later falls to 0.
  TaskPool pool(std::chrono::milliseconds(200));
  std::atomic<int> done{0};
  for (int i = 0; i < 5; ++i) pool.Submit([&] { ++done; });
  auto until = std::chrono::steady_clock::now() + 10s;
  while (done < 5 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(done, 5);
  // Five jobs never need more than five threads.
  EXPECT_LE(pool.Threads(), 5u);
  while (pool.Threads() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(pool.Threads(), 0u);
}

TEST(TaskPool, BlockingJobsDoNotStarveEachOther) {
  TaskPool pool;
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::promise<void> second;
  pool.Submit([gate] { gate.wait(); });
  pool.Submit([&second] { second.set_value(); });
  // The second job runs while the first still blocks.
  EXPECT_EQ(second.get_future().wait_for(10s), std::future_status::ready);
  release.set_value();
  EXPECT_TRUE(pool.Shutdown(10s));
}

TEST(TaskPool, ShutdownEndsLifetimeWaitsForJobsAndRefusesNewOnes) {
  TaskPool pool;
  std::atomic<bool> sawEnd{false};
  std::promise<void> started;
  // The job waits on its copy of Lifetime, so it only moves on once Shutdown ends that context;
  // the 50 ms sleep means Shutdown must really wait for it.
  pool.Submit([&, life = pool.Lifetime()] {
    started.set_value();
    life.Wait();
    std::this_thread::sleep_for(50ms);  // still running when Shutdown starts waiting
    sawEnd = true;
  });
  started.get_future().wait();
  EXPECT_FALSE(pool.Lifetime().Done());
  EXPECT_TRUE(pool.Shutdown(10s));
  EXPECT_TRUE(sawEnd);
  EXPECT_EQ(pool.Threads(), 0u);
  EXPECT_TRUE(pool.Lifetime().Done());

  // A job offered afterwards never runs, and what it holds is released.
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  bool ran = false;
  // The job is destroyed without running, so the last owner of `held` goes and `watch` expires.
  pool.Submit([&ran, held = std::move(held)] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_TRUE(watch.expired());
}

TEST(TaskPool, ShutdownGivesUpOnAStuckJobAfterItsLimit) {
  auto pool = std::make_unique<TaskPool>();
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::promise<void> started;
  pool->Submit([gate, &started] {
    started.set_value();
    gate.wait();
  });
  started.get_future().wait();
  // The job is still blocked on the gate, so Shutdown returns false after 100 ms and its thread
  // remains.
  EXPECT_FALSE(pool->Shutdown(100ms));
  EXPECT_EQ(pool->Threads(), 1u);
  release.set_value();
  // Destroying the pool now waits for the released job rather than abandoning it.
  pool.reset();
}

}  // namespace
}  // namespace zelvik
