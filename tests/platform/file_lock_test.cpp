// The advisory file lock: processes and threads that change one file under it take turns,
// so no change is lost. The other processes are this test program started again.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/atomic_file.h"
#include "platform/process.h"
#include "support/temp_home.h"

namespace zelvik::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCounterVariable = "ZELVIK_FILE_LOCK_COUNTER";
constexpr int kRounds = 150;

fs::path SelfPath() {
#ifdef _WIN32
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(std::wstring(self, n));
#else
  return fs::read_symlink("/proc/self/exe");
#endif
}

// Adds one to the number in `counter` `rounds` times, each a read and a write under the
// lock: without it, two writers read the same number and one addition is lost.
::testing::AssertionResult Count(const fs::path& counter, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    auto lock = FileLock::Acquire(counter);
    if (!lock.ok()) return ::testing::AssertionFailure() << lock.err.Message();
    auto text = ReadFile(counter);
    if (!text.ok()) return ::testing::AssertionFailure() << text.err.Message();
    if (Error err = WriteFileAtomic(counter, std::to_string(std::stoi(text.value) + 1))) {
      return ::testing::AssertionFailure() << err.Message();
    }
  }
  return ::testing::AssertionSuccess();
}

// The child's part, run when the test below starts this program again.
TEST(FileLock, CountChild) {
  const char* counter = std::getenv(kCounterVariable);
  if (counter == nullptr) GTEST_SKIP() << "runs as a child of FileLock.ProcessesAndThreadsTakeTurns";
  EXPECT_TRUE(Count(counter, kRounds));
}

TEST(FileLock, ProcessesAndThreadsTakeTurns) {
  if (std::getenv(kCounterVariable) != nullptr) GTEST_SKIP();
  const fs::path dir = zelvik::testing::MakeTempDir("zelvik-lock");
  const fs::path counter = dir / "counter";
  ASSERT_TRUE(WriteFileAtomic(counter, "0").ok());

  constexpr int kChildren = 2;
  constexpr int kThreads = 2;
  std::vector<Result<ProcessOutput>> children(kChildren);
  std::vector<::testing::AssertionResult> threads(kThreads, ::testing::AssertionSuccess());
  std::vector<std::thread> running;
  for (int i = 0; i < kChildren; ++i) {
    running.emplace_back([&, i] {
      ProcessOptions options;
      options.argv = {SelfPath().string(), "--gtest_filter=FileLock.CountChild", "--gtest_brief=1"};
      options.env = {{kCounterVariable, counter.string()}};
      options.combineOutput = true;
      children[static_cast<std::size_t>(i)] = platform::Run(Context::Background(), options);
    });
  }
  // Two threads of this process as well, each with locks of its own.
  for (int i = 0; i < kThreads; ++i) {
    running.emplace_back([&, i] { threads[static_cast<std::size_t>(i)] = Count(counter, kRounds); });
  }
  for (auto& thread : running) thread.join();

  for (const auto& child : children) EXPECT_TRUE(child.ok()) << child.err.Message() << "\n" << child.value.out;
  for (const auto& result : threads) EXPECT_TRUE(result);
  EXPECT_EQ(ReadFile(counter).value, std::to_string((kChildren + kThreads) * kRounds));
  EXPECT_TRUE(fs::exists(FileLock::LockPath(counter))) << "lock files stay";
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST(FileLock, MissingFolderIsAnErrorNamingTheLock) {
  const fs::path dir = zelvik::testing::MakeTempDir("zelvik-lock");
  auto lock = FileLock::Acquire(dir / "absent" / "prefs.json");
  ASSERT_FALSE(lock.ok());
  EXPECT_NE(lock.err.Message().find("prefs.json.lock"), std::string::npos) << lock.err.Message();
  EXPECT_FALSE(lock.value.held());
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace zelvik::platform
