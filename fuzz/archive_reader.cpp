// The release archive reader: any bytes, read as a tar.gz or (first byte odd) a zip,
// unpack or fail cleanly; every file written is a regular file directly in the target
// folder, nothing appears anywhere else, and the bound on bytes and files holds.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "providers/cliproxy/archive.h"

namespace cliproxy = zelvik::providers::cliproxy;
namespace fs = std::filesystem;

namespace {

// A folder of its own, in memory where the system offers one (every file is synced).
fs::path Root() {
  static const fs::path root = [] {
    std::error_code ec;
    fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path dir = base / ("zelvik-fuzz-archive-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto format = (data[0] & 1) != 0 ? cliproxy::ArchiveFormat::Zip : cliproxy::ArchiveFormat::TarGz;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const fs::path root = Root();
  const fs::path dest = root / "a" / "b" / "dest";
  std::error_code ec;
  fs::remove_all(root / "a", ec);
  fs::create_directories(dest);
  const cliproxy::UnpackLimits limits{.maxBytes = 64 << 10, .maxFiles = 8};

  auto files = cliproxy::Unpack(bytes, format, dest, limits);

  std::uintmax_t total = 0;
  std::size_t count = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto& path = it->path();
    if (path == root / "a" || path == root / "a" / "b" || path == dest) continue;
    // Anything but a plain file directly in the target folder is an escape.
    if (path.parent_path() != dest || it->is_symlink() || !it->is_regular_file()) std::abort();
    total += it->file_size();
    ++count;
  }
  if (total > limits.maxBytes || count > limits.maxFiles) std::abort();
  if (files.ok()) {
    for (const auto& file : files.value) {
      if (file.path.parent_path() != dest || !fs::is_regular_file(file.path)) std::abort();
    }
  }
  return 0;
}
