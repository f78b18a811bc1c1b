// Release archives of the local proxy: checking them against the published checksums and
// unpacking them flat into one folder. Only regular files are written, each under its base
// name alone, so no entry can reach outside the folder, replace a link target or create a
// link. Archives are inflated a block at a time and written as they inflate, under a
// running bound on the bytes unpacked, so a hostile archive can fill neither the memory
// nor the disk.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace zelvik::providers::cliproxy {

enum class ArchiveFormat { Zip, TarGz };

// The format named by an asset's file name (".zip", else ".tar.gz"/".tgz").
Result<ArchiveFormat> FormatOf(std::string_view assetName);

// The checksum listed for `assetName` in a checksums file ("<hex>  <name>" or
// "<hex> *<name>" per line), lower-cased; NotFound when the file does not list it.
Result<std::string> ChecksumFor(std::string_view checksums, std::string_view assetName);

// The last part of an archive entry's name, after any "/" or "\"; empty for folders and
// for names that are "." or "..".
std::string EntryBaseName(std::string_view name);

struct UnpackedFile {
  std::filesystem::path path;
  unsigned mode = 0;  // Unix permission bits as the archive recorded them; 0 when none
};

// Limits of one archive: everything it inflates to (a tar stream's headers included) and
// the files it may write. The download itself is capped apart.
inline constexpr std::size_t kMaxUnpackedBytes = 256u << 20;
inline constexpr std::size_t kMaxArchiveFiles = 256;
inline constexpr std::size_t kMaxDownloadBytes = 256u << 20;

struct UnpackLimits {
  std::size_t maxBytes = kMaxUnpackedBytes;
  std::size_t maxFiles = kMaxArchiveFiles;
};

// The archive would unpack to more than its limits allow; nothing past the limit was
// written.
struct ArchiveTooLarge {
  std::size_t limitBytes = 0;
  std::size_t limitFiles = 0;
  std::string Message() const;
};

// Writes every regular file of the archive `data` into `dest` (which must exist) under its
// base name, in archive order; later entries of the same name replace earlier ones. Each
// file appears whole or not at all; after a failure the files already written stay, so
// callers unpack into a folder of their own. Files are written with the usual
// permissions; MakeExecutable marks the program.
Result<std::vector<UnpackedFile>> Unpack(std::string_view data, ArchiveFormat format, const std::filesystem::path& dest,
                                         UnpackLimits limits = {});

Error MakeExecutable(const std::filesystem::path& path);

}  // namespace zelvik::providers::cliproxy
