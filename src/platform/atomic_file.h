// Whole-file reading and writing for everything the program stores. Files are replaced
// atomically: the new content goes to a temporary file in the same folder, is flushed to
// disk and then renamed over the old one, so a crash or a full disk in the middle leaves
// the previous file as it was. Files that can hold secrets are written owner-only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zelvik::platform {

enum class FileAccess {
  Default,    // the process's usual permissions
  OwnerOnly,  // files 0600, folders 0700 (on Windows the profile's own ACLs apply)
};

// Replaces `path` with `data`. The folder must exist. On failure the old file is untouched
// and no temporary file is left behind.
Error WriteFileAtomic(const std::filesystem::path& path, std::string_view data,
                      FileAccess access = FileAccess::Default);

// Creates `dir` and any missing parents. With OwnerOnly, folders it creates are 0700 and
// an existing `dir` itself is narrowed to 0700.
Error CreateDirs(const std::filesystem::path& dir, FileAccess access = FileAccess::Default);

// The whole content of `path`; an absent file is an error of kind NotFound.
Result<std::string> ReadFile(const std::filesystem::path& path);

// Renames a file that cannot be used (corrupt, sealed under another key) to
// "<name>.corrupt-<UTC time>" beside it, so that writing a fresh one destroys nothing.
// Returns the new name.
Result<std::filesystem::path> SetAside(const std::filesystem::path& path);

}  // namespace zelvik::platform
