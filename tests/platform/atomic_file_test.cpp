// Whole-file writes that never leave a half-written or missing file behind.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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
  EXPECT_EQ(content.value(), std::string(200000, 'x'));
  EXPECT_EQ(Names(home.root()), std::vector<std::string>{"data.json"});
}

TEST(AtomicFile, OwnerOnlyFilesAndFolders) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no mode bits: the profile's own ACLs keep the files private";
#endif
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

#ifndef _WIN32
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

#endif

TEST(AtomicFile, FullDiskKeepsThePreviousFile) {
#ifdef _WIN32
  GTEST_SKIP() << "the full disk is simulated with RLIMIT_FSIZE, which Windows does not have";
#else
  TempHome home;
  const auto path = home.root() / "vault.enc";
  ASSERT_TRUE(WriteFileAtomic(path, "previous content", FileAccess::OwnerOnly).ok());
  Error err;
  {
    FileSizeLimit limit(4096);
    err = WriteFileAtomic(path, std::string(100000, 'n'), FileAccess::OwnerOnly);
  }
  EXPECT_FALSE(err.ok());
  EXPECT_EQ(ReadFile(path).value(), "previous content");
  EXPECT_EQ(Names(home.root()), std::vector<std::string>{"vault.enc"}) << "temporary file left behind";
#endif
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
  EXPECT_TRUE(missing.error().Is(ErrorKind::NotFound));
  auto folder = ReadFile(home.root());
  EXPECT_FALSE(folder.ok());
  EXPECT_FALSE(folder.error().Is(ErrorKind::NotFound));
}

TEST(AtomicFile, SetAsideKeepsTheBytesUnderANewName) {
  TempHome home;
  const auto path = home.root() / "prefs.json";
  std::ofstream(path) << "{broken";
  auto moved = SetAside(path);
  ASSERT_TRUE(moved.ok()) << moved.error().Message();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(moved.value().parent_path(), home.root());
  EXPECT_EQ(moved.value().filename().string().rfind("prefs.json.corrupt-", 0), 0u);
  EXPECT_EQ(ReadFile(moved.value()).value, "{broken");
  EXPECT_TRUE(SetAside(path).error().Is(ErrorKind::NotFound));
}

#ifndef _WIN32
// A FIFO would block the open (and the start-up with it) until a writer came; a device
// like /dev/zero never ends. Both, and links to them, are refused at once.
TEST(AtomicFile, ReadFileRefusesWhatIsNotARegularFile) {
  TempHome home;
  const auto fifo = home.root() / "prefs.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto zeroLink = home.root() / "vault.enc";
  fs::create_symlink("/dev/zero", zeroLink);
  const auto fifoLink = home.root() / "services.json";
  fs::create_symlink(fifo, fifoLink);
  for (const fs::path& path : {fifo, zeroLink, fifoLink, fs::path("/dev/zero"), home.root()}) {
    SCOPED_TRACE(path.string());
    auto content = ReadFile(path);
    ASSERT_FALSE(content.ok());
    EXPECT_TRUE(content.error().Is(ErrorKind::InvalidInput)) << content.error().Message();
    EXPECT_NE(content.error().Message().find("not a regular file"), std::string::npos) << content.error().Message();
  }
}

TEST(AtomicFile, ReadFileFollowsALinkToAFileOnlyWhenAllowed) {
  TempHome home;
  const auto target = home.root() / "real.md";
  ASSERT_TRUE(WriteFileAtomic(target, "text").ok());
  const auto link = home.root() / "link.md";
  fs::create_symlink(target, link);
  auto followed = ReadFile(link);
  ASSERT_TRUE(followed.ok()) << followed.error().Message();
  EXPECT_EQ(followed.value(), "text");
  auto refused = ReadFile(link, {.followSymlink = false});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().Is(ErrorKind::InvalidInput));
  EXPECT_NE(refused.error().Message().find("symbolic link"), std::string::npos) << refused.error().Message();
  EXPECT_TRUE(ReadFile(target, {.followSymlink = false}).ok());
}
#endif

TEST(AtomicFile, ReadFileKeepsItsLimit) {
  TempHome home;
  const auto path = home.root() / "big.json";
  ASSERT_TRUE(WriteFileAtomic(path, std::string(1000, 'x')).ok());
  struct Case {
    std::size_t limit;
    bool ok;
  };
  for (const Case& c : {Case{1000, true}, Case{999, false}, Case{0, false}}) {
    SCOPED_TRACE(c.limit);
    auto content = ReadFile(path, {.maxBytes = c.limit});
    EXPECT_EQ(content.ok(), c.ok);
    if (!c.ok) {
      EXPECT_TRUE(content.error().Is(ErrorKind::InvalidInput));
      EXPECT_NE(content.error().Message().find("larger than"), std::string::npos) << content.error().Message();
    }
  }
}

#ifndef _WIN32
// A file whose size the system does not report (a /proc file is "0 bytes" however long)
// is still cut off by the limit while reading.
TEST(AtomicFile, ReadFileLimitHoldsWhenTheSizeIsUnknown) {
  auto content = ReadFile("/proc/self/maps", {.maxBytes = 16});
  ASSERT_FALSE(content.ok());
  EXPECT_TRUE(content.error().Is(ErrorKind::InvalidInput));
}

// Temporaries of a killed writer go; those of a live one (this process) stay, and so do
// names that only look similar.
TEST(AtomicFile, RemoveStaleTemporariesKeepsLiveWritersFiles) {
  TempHome home;
  // A process that has certainly ended: a child we started and reaped.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string dead = std::to_string(child);
  const std::string live = std::to_string(::getpid());
  const std::vector<std::string> names = {
      "prefs.json.tmp-" + dead + "-123",
      "vault.enc.tmp-" + dead + "-9",
      "prefs.json.tmp-" + live + "-5",
      "notes.tmp-" + dead + "-x",
      "notes.tmp-" + dead,
      "prefs.json",
  };
  for (const auto& name : names) ASSERT_TRUE(WriteFileAtomic(home.root() / name, "x").ok());
  EXPECT_EQ(RemoveStaleTemporaries(home.root()), 2u);
  EXPECT_EQ(Names(home.root()), (std::vector<std::string>{"notes.tmp-" + dead, "notes.tmp-" + dead + "-x", "prefs.json",
                                                          "prefs.json.tmp-" + live + "-5"}));
  EXPECT_EQ(RemoveStaleTemporaries(home.root() / "absent"), 0u);
}
#endif

}  // namespace
}  // namespace zelvik::platform
