// Whole-file writes that never leave a half-written or missing file behind.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <fstream>

#include "platform/atomic_file.h"
#include "support/temp_home.h"

namespace zelvik::platform {
namespace {

namespace fs = std::filesystem;
using zelvik::testing::TempHome;

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporaryFiles) {
  TempHome home;
  const auto path = home.root() / "data.json";
  ASSERT_TRUE(WriteFileAtomic(path, "first").ok());
  ASSERT_TRUE(WriteFileAtomic(path, std::string(200000, 'x')).ok());
  auto content = ReadFile(path);
  ASSERT_TRUE(content.ok());
  EXPECT_EQ(content.value, std::string(200000, 'x'));
  EXPECT_EQ(Names(home.root()), std::vector<std::string>{"data.json"});
}

TEST(AtomicFile, OwnerOnlyFilesAndFolders) {
  TempHome home;
  const auto dir = home.root() / "a" / "b";
  ASSERT_TRUE(CreateDirs(dir, FileAccess::OwnerOnly).ok());
  EXPECT_EQ(zelvik::testing::FileMode(home.root() / "a"), 0700u);
  EXPECT_EQ(zelvik::testing::FileMode(dir), 0700u);

  // An existing folder that is too open is narrowed.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(CreateDirs(dir, FileAccess::OwnerOnly).ok());
  EXPECT_EQ(zelvik::testing::FileMode(dir), 0700u);

  ASSERT_TRUE(WriteFileAtomic(dir / "secret", "s", FileAccess::OwnerOnly).ok());
  EXPECT_EQ(zelvik::testing::FileMode(dir / "secret"), 0600u);
  // Replacing a file that was world-readable gives an owner-only one.
  std::ofstream(dir / "open") << "old";
  fs::permissions(dir / "open", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  ASSERT_TRUE(WriteFileAtomic(dir / "open", "new", FileAccess::OwnerOnly).ok());
  EXPECT_EQ(zelvik::testing::FileMode(dir / "open"), 0600u);
}

// A full disk is simulated with the file-size limit: writes past it fail with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST(AtomicFile, FullDiskKeepsThePreviousFile) {
  TempHome home;
  const auto path = home.root() / "vault.enc";
  ASSERT_TRUE(WriteFileAtomic(path, "previous content", FileAccess::OwnerOnly).ok());
  Error err;
  {
    FileSizeLimit limit(4096);
    err = WriteFileAtomic(path, std::string(100000, 'n'), FileAccess::OwnerOnly);
  }
  EXPECT_FALSE(err.ok());
  EXPECT_EQ(ReadFile(path).value, "previous content");
  EXPECT_EQ(Names(home.root()), std::vector<std::string>{"vault.enc"}) << "temporary file left behind";
}

TEST(AtomicFile, FailedRenameKeepsTheTargetAndCleansUp) {
  TempHome home;
  // A target that is a non-empty folder cannot be replaced: the rename fails at the very
  // last step, after the temporary file was fully written.
  const auto target = home.root() / "busy";
  fs::create_directories(target / "inside");
  Error err = WriteFileAtomic(target, "data");
  EXPECT_FALSE(err.ok());
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(Names(home.root()), std::vector<std::string>{"busy"}) << "temporary file left behind";

  // Missing folder: nothing is created, the error says so.
  err = WriteFileAtomic(home.root() / "missing" / "f", "data");
  EXPECT_TRUE(err.Is(ErrorKind::NotFound)) << err.Message();
}

TEST(AtomicFile, CreateDirsRefusesAFileInTheWay) {
  TempHome home;
  std::ofstream(home.root() / "file") << "x";
  EXPECT_FALSE(CreateDirs(home.root() / "file" / "sub").ok());
}

TEST(AtomicFile, ReadFileReportsAbsence) {
  TempHome home;
  auto missing = ReadFile(home.root() / "nothing");
  EXPECT_TRUE(missing.err.Is(ErrorKind::NotFound));
  auto folder = ReadFile(home.root());
  EXPECT_FALSE(folder.ok());
  EXPECT_FALSE(folder.err.Is(ErrorKind::NotFound));
}

TEST(AtomicFile, SetAsideKeepsTheBytesUnderANewName) {
  TempHome home;
  const auto path = home.root() / "prefs.json";
  std::ofstream(path) << "{broken";
  auto moved = SetAside(path);
  ASSERT_TRUE(moved.ok()) << moved.err.Message();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(moved.value.parent_path(), home.root());
  EXPECT_EQ(moved.value.filename().string().rfind("prefs.json.corrupt-", 0), 0u);
  EXPECT_EQ(ReadFile(moved.value).value, "{broken");
  EXPECT_TRUE(SetAside(path).err.Is(ErrorKind::NotFound));
}

}  // namespace
}  // namespace zelvik::platform
