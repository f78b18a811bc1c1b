// The loop-thread mark: the UI runtime marks its thread while a model's `Update` or `View`
// runs, and the layers that do file, network or process work check it, so a debug build
// (and the sanitizer build that runs the tests) stops at once when such work creeps back
// into the loop instead of a command. It lives in core because platform, net and store
// check it and the UI runtime sets it, and none of them may see another.
#pragma once

namespace zelvik {

// Marks the current thread as running model code for its lifetime; nests (the previous
// state comes back when it ends).
class LoopThreadMark {
 public:
  LoopThreadMark();
  ~LoopThreadMark();
  LoopThreadMark(const LoopThreadMark&) = delete;
  LoopThreadMark& operator=(const LoopThreadMark&) = delete;

 private:
  bool previous_;
};

// Whether the current thread is inside a marked scope.
bool OnLoopThread();

// Aborts with a message naming `what` when called inside a marked scope, in builds without
// NDEBUG; does nothing with NDEBUG.
#ifdef NDEBUG
inline void AssertNotOnLoopThread(const char*) {}
#else
void AssertNotOnLoopThread(const char* what);
#endif

}  // namespace zelvik
