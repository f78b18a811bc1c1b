// The loop-thread mark: one thread-local flag.
#include "core/io_guard.h"

#include <cstdio>
#include <cstdlib>

namespace zelvik {
namespace {
thread_local bool onLoopThread = false;
}  // namespace

// Saving the old flag lets marks nest: when an inner mark ends, the enclosing scope is still
// marked.
LoopThreadMark::LoopThreadMark() : previous_(onLoopThread) { onLoopThread = true; }

LoopThreadMark::~LoopThreadMark() { onLoopThread = previous_; }

bool OnLoopThread() { return onLoopThread; }

#ifndef NDEBUG
void AssertNotOnLoopThread(const char* what) {
  // Outside any mark this returns at once; inside one, it prints which call was made and stops the
  // program.
  if (!onLoopThread) return;
  std::fprintf(stderr,
               "zelvik: %s called from Update or View on the UI loop thread; do this work in a command "
               "(a task that returns a message)\n",
               what);
  std::fflush(stderr);
  std::abort();
}
#endif

}  // namespace zelvik
