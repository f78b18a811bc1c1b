// Whole-file reading and writing for everything the program stores. Files are replaced
// atomically: the new content goes to a temporary file in the same folder, is flushed to
// disk and then renamed over the old one, so a crash or a full disk in the middle leaves
// the previous file as it was. Files that can hold secrets are written owner-only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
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

// A file written piece by piece and put in place only when whole: the pieces go to a
// temporary file beside `path`, which Commit flushes and renames over it. Dropped without
// Commit (or after a failure), the temporary file is removed and `path` is untouched.
// WriteFileAtomic is Create, one Write and Commit.
class AtomicFileWriter {
 public:
  AtomicFileWriter();  // writes nothing; Write and Commit fail
  AtomicFileWriter(AtomicFileWriter&&) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&&) noexcept;
  ~AtomicFileWriter();

  // The folder must exist.
  static Result<AtomicFileWriter> Create(const std::filesystem::path& path, FileAccess access = FileAccess::Default);

  Error Write(std::string_view data);
  // Flushes and renames; the writer is finished either way.
  Error Commit();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Creates `dir` and any missing parents. With OwnerOnly, folders it creates are 0700 and
// an existing `dir` itself is narrowed to 0700.
Error CreateDirs(const std::filesystem::path& dir, FileAccess access = FileAccess::Default);

// Every stored file is read whole into memory, so the read is bounded: far above what
// the program writes, low enough that a stray huge file cannot exhaust memory.
inline constexpr std::size_t kMaxStoredFileBytes = 256u << 20;

struct ReadLimits {
  std::size_t maxBytes = kMaxStoredFileBytes;
  // When false a symbolic link at `path` itself is refused instead of followed.
  bool followSymlink = true;
};

// The whole content of `path`, which must be a regular file (after following a link when
// allowed): a FIFO, a device or a folder is refused with kind InvalidInput without
// blocking, as is a file longer than `limits.maxBytes`. An absent file is an error of
// kind NotFound.
Result<std::string> ReadFile(const std::filesystem::path& path, ReadLimits limits = {});

// Removes the temporary files WriteFileAtomic leaves in `dir` when the process writing
// them was killed ("<name>.tmp-<pid>-<n>" of a process that no longer runs). Files of
// running processes are left alone. Returns how many were removed.
std::size_t RemoveStaleTemporaries(const std::filesystem::path& dir);

// Renames a file that cannot be used (corrupt, sealed under another key) to
// "<name>.corrupt-<UTC time>" beside it, so that writing a fresh one destroys nothing.
// Returns the new name.
Result<std::filesystem::path> SetAside(const std::filesystem::path& path);

}  // namespace zelvik::platform
