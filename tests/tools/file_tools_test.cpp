// The file tools against a real temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/text.h"
#include "tool_test_support.h"
#include "tools/tools.h"

namespace zelvik::tools {
namespace {

namespace fs = std::filesystem;
using fixture::Args;
using fixture::TempDir;

const Context kCtx = Context::Background();

// 16384 bytes come back whole, while 16385 bytes are cut to 16384 and the marker is appended, so
// the limit is exactly 16384.
TEST(ReadFile, ReturnsUpToTheLimitWholeAndCutsLongerFiles) {
  TempDir dir;
  dir.Write("exact", std::string(16384, 'a'));
  dir.Write("longer", std::string(16385, 'b'));
  EXPECT_EQ(ReadFile(kCtx, Args({{"path", dir / "exact"}})).value(), std::string(16384, 'a'));
  EXPECT_EQ(ReadFile(kCtx, Args({{"path", dir / "longer"}})).value(), std::string(16384, 'b') + "\n[файл обрезан]");
}

TEST(ReadFile, CutsOnACharacterBoundaryAndRepairsInvalidBytes) {
  TempDir dir;
  // 16383 ASCII bytes and then a two-byte letter straddling the limit.
  dir.Write("straddle", std::string(16383, 'a') + "жжж");
  auto cut = ReadFile(kCtx, Args({{"path", dir / "straddle"}})).value();
  // The letter would occupy bytes 16384 and 16385, so it is dropped whole along with everything
  // after it, leaving only the 16383 ASCII bytes.
  EXPECT_EQ(cut, std::string(16383, 'a') + "\n[файл обрезан]");

  dir.Write("binary", std::string("ok\xff\xfe\x80 end"));
  auto repaired = ReadFile(kCtx, Args({{"path", dir / "binary"}})).value();
  EXPECT_TRUE(text::ValidUTF8(repaired));
  // Each of the three invalid bytes becomes its own U+FFFD.
  EXPECT_EQ(repaired, "ok\uFFFD\uFFFD\uFFFD end");
}

TEST(ReadFile, RefusesWhatIsNotAPlainFile) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  auto fifo = ReadFile(kCtx, Args({{"path", dir / "fifo"}}));  // must not block
  EXPECT_FALSE(fifo.ok());
  // /dev/zero is a device that never ends, so it must be refused rather than read.
  EXPECT_FALSE(ReadFile(kCtx, Args({{"path", "/dev/zero"}})).ok());
  EXPECT_FALSE(ReadFile(kCtx, Args({{"path", dir.path().string()}})).ok());
  auto missing = ReadFile(kCtx, Args({{"path", dir / "missing.txt"}}));
  // The exact error wording is pinned here, so changing the message breaks this test.
  EXPECT_EQ(missing.error().Message(), "open " + (dir / "missing.txt") + ": no such file or directory");
}

TEST(WriteFile, CreatesParentsReplacesContentAndReportsBytes) {
  TempDir dir;
  std::string path = dir / "a/b/c.txt";
  auto first = WriteFile(kCtx, Args({{"path", path}, {"content", "привет"}}));
  ASSERT_TRUE(first.ok()) << first.error().Message();
  // "привет" is six two-byte letters, so the report says 12 bytes.
  EXPECT_EQ(first.value(), "Файл записан: " + path + " (12 байт)");
  EXPECT_EQ(ReadFile(kCtx, Args({{"path", path}})).value(), "привет");
  // A newly created file gets mode 0644.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  ASSERT_TRUE(WriteFile(kCtx, Args({{"path", path}, {"content", "x"}})).ok());
  EXPECT_EQ(ReadFile(kCtx, Args({{"path", path}})).value(), "x");

  // Writing to a path that is a folder fails.
  EXPECT_FALSE(WriteFile(kCtx, Args({{"path", dir.path().string()}, {"content", "x"}})).ok());
}

TEST(ListDirectory, ListsEntriesInNameOrder) {
  TempDir dir;
  dir.Write("b.txt", "12345");
  dir.Write("a.txt", "");
  fs::create_directory(dir.path() / "sub");
  auto listing = ListDirectory(kCtx, Args({{"path", dir.path().string()}}));
  ASSERT_TRUE(listing.ok());
  // Names are padded to 40 columns before the size. Folders get no size. Every line, the last one
  // included, ends in a newline.
  EXPECT_EQ(listing.value(), "FILE " + text::PadRight("a.txt", 40) + " 0 B\n" + "FILE " + text::PadRight("b.txt", 40) +
                               " 5 B\n" + "DIR  sub\n");

  // An empty folder gives a fixed notice instead of an empty string.
  EXPECT_EQ(ListDirectory(kCtx, Args({{"path", dir / "sub"}})).value(), "(пустая директория)");
  EXPECT_FALSE(ListDirectory(kCtx, Args({{"path", dir / "nope"}})).ok());
}

TEST(CreateAndDelete, WorkOnFilesAndEmptyFolders) {
  TempDir dir;
  std::string nested = dir / "x/y/z";
  EXPECT_EQ(CreateDirectory(kCtx, Args({{"path", nested}})).value(), "Директория создана: " + nested);
  EXPECT_TRUE(fs::is_directory(nested));

  // DeleteFile also removes an empty folder.
  EXPECT_EQ(DeleteFile(kCtx, Args({{"path", nested}})).value(), "Удалено: " + nested);
  EXPECT_FALSE(fs::exists(nested));
  // A folder with something in it is not removed.
  EXPECT_FALSE(DeleteFile(kCtx, Args({{"path", dir / "x"}})).ok());
  EXPECT_TRUE(fs::exists(dir / "x/y"));
  EXPECT_FALSE(DeleteFile(kCtx, Args({{"path", dir / "never"}})).ok());

  dir.Write("file", "data");
  // CreateDirectory fails where a file already holds the name.
  EXPECT_FALSE(CreateDirectory(kCtx, Args({{"path", dir / "file"}})).ok());
}

}  // namespace
}  // namespace zelvik::tools
