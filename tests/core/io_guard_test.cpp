// The loop-thread mark: scoped, nesting, per thread, and the debug-build check that stops
// file, network and process work inside it.
#include "core/io_guard.h"

#include <gtest/gtest.h>

#include <thread>

namespace zelvik {
namespace {

TEST(LoopThreadMark, MarksOnlyItsScopeAndThread) {
  EXPECT_FALSE(OnLoopThread());
  {
    LoopThreadMark outer;
    EXPECT_TRUE(OnLoopThread());
    {
      LoopThreadMark inner;
      EXPECT_TRUE(OnLoopThread());
    }
    EXPECT_TRUE(OnLoopThread()) << "an inner mark ending must not clear the outer one";
    bool other = true;
    std::thread([&] { other = OnLoopThread(); }).join();
    EXPECT_FALSE(other) << "the mark belongs to the thread that set it";
  }
  EXPECT_FALSE(OnLoopThread());
}

#ifndef NDEBUG
TEST(LoopThreadMarkDeathTest, CheckAbortsInsideMarkOnly) {
  AssertNotOnLoopThread("outside");  // no mark: returns
  EXPECT_DEATH(
      {
        LoopThreadMark mark;
        AssertNotOnLoopThread("store::secrets::Get");
      },
      "store::secrets::Get called from Update or View on the UI loop thread");
  AssertNotOnLoopThread("after the mark ended");
}
#else
TEST(LoopThreadMark, CheckDoesNothingInReleaseBuilds) {
  LoopThreadMark mark;
  AssertNotOnLoopThread("release");  // returns: release builds carry no check
  EXPECT_TRUE(OnLoopThread());
}
#endif

}  // namespace
}  // namespace zelvik
