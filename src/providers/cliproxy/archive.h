// Release archives of the local proxy: checking them against the published checksums and
// unpacking them flat into one folder. Only regular files are written, each under its base
// name alone, so no entry can reach outside the folder, replace a link target or create a
// link; sizes are capped so a hostile archive cannot fill the disk or the memory.
#pragma once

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

// Writes every regular file of the archive `data` into `dest` (which must exist) under its
// base name, in archive order; later entries of the same name replace earlier ones. Files
// are written with the usual permissions; MakeExecutable marks the program.
Result<std::vector<UnpackedFile>> Unpack(std::string_view data, ArchiveFormat format,
                                         const std::filesystem::path& dest);

Error MakeExecutable(const std::filesystem::path& path);

// Limits of one archive: the whole unpacked content and the compressed download.
inline constexpr std::size_t kMaxUnpackedBytes = 512u << 20;
inline constexpr std::size_t kMaxDownloadBytes = 256u << 20;

}  // namespace zelvik::providers::cliproxy
