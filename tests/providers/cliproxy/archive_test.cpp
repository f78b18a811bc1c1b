// Release archives: checksum lines, and flat, safe unpacking of tar.gz and zip archives
// (folders dropped, names that try to climb out kept inside, links never created).
#include "providers/cliproxy/archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archives.h"
#include "support/temp_home.h"

namespace zelvik::providers::cliproxy {
namespace {

namespace fs = std::filesystem;
using zelvik::testing::ArchiveEntry;

// Reads the whole file as bytes; a missing file reads as an empty string.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Only base names are compared, while the order of the files is kept.
std::vector<std::string> Names(const std::vector<UnpackedFile>& files) {
  std::vector<std::string> out;
  out.reserve(files.size());
  for (const auto& f : files) out.push_back(f.path.filename().string());
  return out;
}

TEST(Checksums, FindsTheAssetsLineOnly) {
  std::string sha(64, 'a');
  std::string other(64, 'b');
  // There are three lines. The first is a valid hash for the arm64 asset, and the second has a
  // malformed hash "ZZ". The third is an uppercase hash for the wanted asset, with a "*" marker
  // and a CRLF ending.
  std::string file = other + "  CLIProxyAPI_6.1.2_linux_arm64.tar.gz\n" + "ZZ  CLIProxyAPI_6.1.2_linux_amd64.tar.gz\n" +
                     std::string(64, 'A') + " *CLIProxyAPI_6.1.2_linux_amd64.tar.gz\r\n";
  // The name must match exactly, and the "*" and "\r" must not block the match. The result is the
  // hash in lower case, here 64 'a'. An asset with no line gives NotFound.
  auto found = ChecksumFor(file, "CLIProxyAPI_6.1.2_linux_amd64.tar.gz");
  ASSERT_TRUE(found.ok()) << found.error().Message();
  EXPECT_EQ(found.value(), sha);  // the malformed line is skipped, case folded
  EXPECT_TRUE(ChecksumFor(file, "CLIProxyAPI_6.1.2_windows_amd64.zip").error().Is(ErrorKind::NotFound));
}

TEST(EntryNames, OnlyTheBaseNameIsKept) {
  struct Case {
    const char* name;
    const char* base;
  } cases[] = {
      {"cli-proxy-api", "cli-proxy-api"},
      {"dist/linux/cli-proxy-api", "cli-proxy-api"},
      {"../../etc/passwd", "passwd"},
      {"/abs/path/x", "x"},
      {"..\\..\\evil.exe", "evil.exe"},
      {"folder/", ""},
      {"a/..", ""},
      {".", ""},
      {"C:evil", ""},
  };
  // Both "/" and "\" split folders and only the last part is kept. Names ending in a folder, ".",
  // "..", or a drive-prefixed name such as "C:evil" give an empty name.
  for (const auto& c : cases) EXPECT_EQ(EntryBaseName(c.name), c.base) << c.name;
}

class Unpacking : public ::testing::Test {
 protected:
  void SetUp() override {
    // The destination sits two levels below the temporary home, so a name climbing "../.." would
    // still land inside the home and show up in AllFiles.
    dest = home.root() / "install" / "here";
    fs::create_directories(dest);
  }
  // Every file below the home folder, so escapes would show.
  std::vector<std::string> AllFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(home.root())) {
      if (!e.is_directory()) out.push_back(fs::relative(e.path(), home.root()).string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  zelvik::testing::TempHome home;
  fs::path dest;
};

TEST_F(Unpacking, TarGzIsWrittenFlatAndNothingEscapes) {
  auto archive = zelvik::testing::TarGz({
      {.name = "CLIProxyAPI_6.1.2_linux_amd64/", .tarType = '5'},
      {.name = "CLIProxyAPI_6.1.2_linux_amd64/README.md", .data = "readme"},
      {.name = "CLIProxyAPI_6.1.2_linux_amd64/cli-proxy-api", .data = "binary", .mode = 0755},
      {.name = "../../escape.txt", .data = "climbing"},
      {.name = "link", .tarType = '2', .link = "/etc/passwd"},
      {.name = "hard", .tarType = '1', .link = "README.md"},
  });
  // The directory entry (type '5') is ignored and folder prefixes are dropped. The climbing name
  // is written flat as escape.txt inside dest, and the symbolic ('2') and hard ('1') link entries
  // are not created. Results follow archive order.
  auto files = Unpack(archive, ArchiveFormat::TarGz, dest);
  ASSERT_TRUE(files.ok()) << files.error().Message();
  EXPECT_EQ(Names(files.value()), (std::vector<std::string>{"README.md", "cli-proxy-api", "escape.txt"}));
  // The executable bit 0755 from the tar header is carried into the result.
  EXPECT_EQ(files.value()[1].mode, 0755u);
  EXPECT_EQ(Read(dest / "cli-proxy-api"), "binary");
  EXPECT_EQ(AllFiles(), (std::vector<std::string>{"install/here/README.md", "install/here/cli-proxy-api",
                                                  "install/here/escape.txt"}));
}

TEST_F(Unpacking, ZipIsWrittenFlatAndLinksAreSkipped) {
  auto archive = zelvik::testing::Zip({
      {.name = "bin/", .data = "", .mode = 040755},
      {.name = "bin/cli-proxy-api.exe", .data = "exe", .mode = 0755},
      {.name = "..\\..\\evil.txt", .data = "climbing"},
      {.name = "config.example.yaml", .data = "x: 1"},
      {.name = "link", .data = "/etc/passwd", .mode = 0120777},
  });
  // The entry with a directory mode (040755) is skipped, and so is the one with a symlink mode
  // (0120777) whose data is a target path. The backslash name is flattened to evil.txt.
  auto files = Unpack(archive, ArchiveFormat::Zip, dest);
  ASSERT_TRUE(files.ok()) << files.error().Message();
  EXPECT_EQ(Names(files.value()), (std::vector<std::string>{"cli-proxy-api.exe", "evil.txt", "config.example.yaml"}));
  EXPECT_EQ(Read(dest / "evil.txt"), "climbing");
  EXPECT_EQ(AllFiles(), (std::vector<std::string>{"install/here/cli-proxy-api.exe", "install/here/config.example.yaml",
                                                  "install/here/evil.txt"}));
}

TEST_F(Unpacking, DamagedArchivesAreErrorsNotCrashes) {
  auto good = zelvik::testing::TarGz({{.name = "a", .data = std::string(3000, 'x')}});
  // A gzip cut at half its size, text that is not a zip, and text that is not gzip each return an
  // error.
  EXPECT_FALSE(Unpack(good.substr(0, good.size() / 2), ArchiveFormat::TarGz, dest).ok());
  EXPECT_FALSE(Unpack("not a zip at all", ArchiveFormat::Zip, dest).ok());
  EXPECT_FALSE(Unpack("not gzip", ArchiveFormat::TarGz, dest).ok());
  // FormatOf picks the format from the extension, ignoring case; an unknown extension such as .rar
  // fails.
  EXPECT_TRUE(FormatOf("x.TAR.GZ").ok());
  EXPECT_EQ(FormatOf("x.zip").value(), ArchiveFormat::Zip);
  EXPECT_FALSE(FormatOf("x.rar").ok());
}

}  // namespace
}  // namespace zelvik::providers::cliproxy
