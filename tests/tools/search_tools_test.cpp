// search_files globbing and find_in_files over a temporary tree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tool_test_support.h"
#include "tools/glob.h"
#include "tools/tools.h"

namespace zelvik::tools {
namespace {

using fixture::Args;
using fixture::TempDir;

const Context kCtx = Context::Background();

// Each row holds a pattern, a name and the expected result. * and ? never cross '/'. Brackets take
// ranges, and ^ negates them. A backslash escapes the next character. An unclosed [ or a trailing
// backslash never matches. ? takes a whole multibyte letter.
TEST(MatchName, FollowsFileNamePatternRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.json", "a.json", true}, {"*.json", "a.json.bak", false},
      {"a?c", "abc", true},       {"a?c", "ac", false},
      {"[a-c]x", "bx", true},     {"[^a-c]x", "bx", false},
      {"[^a-c]x", "dx", true},    {"*", "", true},
      {"*x*y", "axxby", true},    {"\\*", "*", true},
      {"\\*", "a", false},        {"[abc", "a", false},
      {"x\\", "x", false},        {"я*.txt", "язык.txt", true},
      {"?", "ж", true},           {"*", "a/b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchName(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

TEST(GlobMatch, HandlesDoubleStarPrefixesAndSuffixes) {
  struct Case {
    const char* pattern;
    const char* name;
    const char* rel;
    bool match;
  };
  const Case cases[] = {
      {"**/*.json", "a.json", "a.json", true},       {"**/*.json", "b.json", "x/y/b.json", true},
      {"src/**/*.ts", "m.ts", "src/lib/m.ts", true}, {"src/**/*.ts", "m.ts", "test/m.ts", false},
      {"src/**/*.ts", "m.ts", "srcx/m.ts", false},   {"src/**", "anything", "src/a/anything", true},
      {"**/lib/m.ts", "m.ts", "src/lib/m.ts", true}, {"**/lib/m.ts", "m.ts", "lib/m.ts", true},
      {"**/lib/m.ts", "m.ts", "xlib/m.ts", false},   {"*.json", "c.json", "deep/er/c.json", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GlobMatch(c.pattern, c.name, c.rel), c.match) << c.pattern << " ~ " << c.rel;
  }
}

class SearchFilesTest : public ::testing::Test {
 protected:
  // JSON files sit at the root and two levels down, and TypeScript files under src and test, so
  // the prefix and depth rules give different results.
  void SetUp() override {
    dir.Write("a.json", "{}");
    dir.Write("src/app/main.ts", "");
    dir.Write("src/util.ts", "");
    dir.Write("src/conf/b.json", "");
    dir.Write("test/spec.ts", "");
  }
  std::string Search(const std::string& pattern) {
    auto result = SearchFiles(kCtx, Args({{"pattern", pattern}, {"root", dir.path().string()}}));
    EXPECT_TRUE(result.ok()) << result.error().Message();
    return result.value();
  }
  TempDir dir;
};

TEST_F(SearchFilesTest, FindsFilesAtAnyDepthOrUnderAPrefix) {
  std::string root = dir.path().string();
  // Results are full paths joined by newlines, with none after the last.
  EXPECT_EQ(Search("**/*.json"), root + "/a.json\n" + root + "/src/conf/b.json");
  EXPECT_EQ(Search("*.json"), root + "/a.json\n" + root + "/src/conf/b.json");
  // test/spec.ts is left out because it is not under src.
  EXPECT_EQ(Search("src/**/*.ts"), root + "/src/app/main.ts\n" + root + "/src/util.ts");
  // Finding nothing is a normal result that names the pattern and root, not an error.
  EXPECT_EQ(Search("*.md"), "Файлы не найдены (паттерн: \"*.md\", корень: " + root + ")");
}

TEST_F(SearchFilesTest, DefaultsToTheCurrentFolderWithRelativePaths) {
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto result = SearchFiles(kCtx, Args({{"pattern", "**/*.json"}}));
  // The old folder is restored before any check, so a failing expectation cannot leave the process
  // in the temporary folder.
  std::filesystem::current_path(previous);
  // Without a root, the current folder is searched and paths are given relative to it.
  EXPECT_EQ(result.value(), "a.json\nsrc/conf/b.json");
}

TEST(SearchFiles, ListsTwoHundredAndCountsTheRest) {
  TempDir dir;
  // Names f1000 to f1204 sort the same way as text and as numbers, so the first 200 are f1000 to
  // f1199.
  for (int i = 0; i < 205; ++i) dir.Write("f" + std::to_string(1000 + i) + ".txt", "");
  auto result = SearchFiles(kCtx, Args({{"pattern", "*.txt"}, {"root", dir.path().string()}}));
  ASSERT_TRUE(result.ok());
  auto lines = std::count(result.value().begin(), result.value().end(), '\n') + 1;
  // 200 paths plus one summary line that counts the 5 left out.
  EXPECT_EQ(lines, 201);
  EXPECT_NE(result.value().find(dir / "f1199.txt"), std::string::npos);
  EXPECT_EQ(result.value().find(dir / "f1200.txt"), std::string::npos);
  EXPECT_TRUE(result.value().ends_with("\n... и ещё 5 файлов"));
}

TEST(SearchFiles, StopsWhenTheContextEnds) {
  TempDir dir;
  dir.Write("a.txt", "");
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  // A cancelled context gives a context error instead of a list.
  EXPECT_TRUE(SearchFiles(ctx, Args({{"pattern", "*"}, {"root", dir.path().string()}})).error().IsContextError());
}

TEST(FindInFiles, MatchesWithoutRegardToCaseAndNumbersLines) {
  TempDir dir;
  dir.Write("a.txt", "first line\n  Hello World  \nhello again\n");
  dir.Write("sub/b.txt", "nothing\nПРИВЕТ hello\n");
  dir.Write("sub/c.txt", "Привет мир");
  auto result = FindInFiles(kCtx, Args({{"pattern", "HELLO"}, {"path", dir.path().string()}}));
  ASSERT_TRUE(result.ok()) << result.error().Message();
  // Each hit is "path:line: text", with the spaces around the line trimmed.
  EXPECT_EQ(result.value(), dir / "a.txt" + ":2: Hello World\n" + dir / "a.txt" + ":3: hello again\n" +
                              dir / "sub/b.txt" + ":2: ПРИВЕТ hello");

  auto cyrillic = FindInFiles(kCtx, Args({{"pattern", "привет"}, {"path", dir / "sub"}}));
  // Case is ignored for Cyrillic too: "привет" finds both "ПРИВЕТ" and "Привет".
  EXPECT_EQ(cyrillic.value(), dir / "sub/b.txt" + ":2: ПРИВЕТ hello\n" + dir / "sub/c.txt" + ":1: Привет мир");

  // A path that names one file searches only that file.
  auto single = FindInFiles(kCtx, Args({{"pattern", "again"}, {"path", dir / "a.txt"}}));
  EXPECT_EQ(single.value(), dir / "a.txt" + ":3: hello again");

  EXPECT_EQ(FindInFiles(kCtx, Args({{"pattern", "absent"}, {"path", dir.path().string()}})).value(), "Ничего не найдено");
}

TEST(FindInFiles, KeepsTwoHundredMatchesAndSkipsWhatIsNotAFile) {
  TempDir dir;
  std::string many;
  for (int i = 0; i < 300; ++i) many += "match\n";
  dir.Write("many.txt", many);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);  // would block a reader
  auto result = FindInFiles(kCtx, Args({{"pattern", "match"}, {"path", dir.path().string()}}));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(std::count(result.value().begin(), result.value().end(), '\n') + 1, 200);
  EXPECT_TRUE(result.value().ends_with("many.txt:200: match"));

  // Pointing straight at the fifo finds nothing, without blocking or failing.
  EXPECT_EQ(FindInFiles(kCtx, Args({{"pattern", "x"}, {"path", dir / "pipe"}})).value(), "Ничего не найдено");
}

TEST(FindInFiles, RepairsInvalidBytesInMatchedLines) {
  TempDir dir;
  dir.Write("bin", std::string("key=\xff\xfe value\n"));
  auto result = FindInFiles(kCtx, Args({{"pattern", "key"}, {"path", dir / "bin"}}));
  // The two invalid bytes become two U+FFFD in the reported line.
  EXPECT_EQ(result.value(), dir / "bin" + ":1: key=\uFFFD\uFFFD value");
}

// One huge file (a sparse terabyte of zeros: no line ever ends, nothing matches) is read
// only until the deadline; the search returns the context's error instead of running on.
TEST(FindInFiles, StopsInsideAHugeFileWhenTheDeadlineComes) {
  TempDir dir;
  dir.Write("huge.bin", "");
  std::error_code ec;
  // 1 << 40 is one TiB. If the filesystem refuses that size, 64 << 30 (64 GiB) is tried.
  std::filesystem::resize_file(dir.path() / "huge.bin", std::uintmax_t{1} << 40, ec);
  if (ec) std::filesystem::resize_file(dir.path() / "huge.bin", std::uintmax_t{64} << 30, ec);
  ASSERT_FALSE(ec) << ec.message();
  // The file itself and its folder are each searched under a fresh 200 ms deadline.
  for (const std::string& path : {dir / "huge.bin", dir.path().string()}) {
    SCOPED_TRACE(path);
    auto [ctx, cancel] = Context::WithTimeout(Context::Background(), std::chrono::milliseconds(200));
    auto result = FindInFiles(ctx, Args({{"pattern", "needle"}, {"path", path}}));
    EXPECT_TRUE(result.error().IsContextError()) << (result.ok() ? result.value() : result.error().Message());
    cancel();
  }
}

// 200 matches of long lines stay within the output cap, cut on a character boundary.
TEST(FindInFiles, OutputStaysWithinItsCap) {
  TempDir dir;
  // Each line is about 20 KB and ends in a two-byte letter, so even a few hits pass the 32 KiB
  // cap.
  std::string line = "match " + std::string(20000, 'x') + "ё\n";
  std::string text;
  for (int i = 0; i < 250; ++i) text += line;
  dir.Write("long.txt", text);
  auto result = FindInFiles(kCtx, Args({{"pattern", "MATCH"}, {"path", dir.path().string()}}));
  ASSERT_TRUE(result.ok()) << result.error().Message();
  // At most 32 KiB of hits plus the marker.
  EXPECT_LE(result.value().size(), 32u * 1024 + std::string("\n[вывод обрезан]").size());
  EXPECT_TRUE(result.value().ends_with("\n[вывод обрезан]"));
  // The first hit is still kept at the start of the output.
  EXPECT_TRUE(result.value().starts_with(dir / "long.txt" + ":1: match xxx"));
}

}  // namespace
}  // namespace zelvik::tools
