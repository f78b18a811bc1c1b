// Advisory locks between the processes of the program (two windows, a console command
// while the interface runs). A data file that is read, changed and written back
// (preferences, the vault, services.json) is changed only while its lock is held, and read
// again under it, so no process writes back a copy another has changed in the meantime.
//
// The lock lives on a separate file, "<name>.lock" beside the data file, because the data
// file itself is replaced by every atomic write. Lock files are never removed: removing one
// while another process waits on it would let a third take a new one. A process that ends
// (or crashes) releases what it held.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/error.h"

namespace zelvik::platform {

class FileLock {
 public:
  // Holds nothing.
  FileLock() = default;

  // Waits until this process holds the lock of `path` and returns it. The lock file is
  // created owner-only when missing (the folder must exist); one that can only be opened
  // for reading is locked all the same. Locks are held per FileLock: two threads of one
  // process exclude each other too. There is no time limit: a lock is held only around one
  // file's read and write, never around network or user waits.
  static Result<FileLock> Acquire(const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();  // releases

  bool held() const { return handle_ != kNone; }

  // The lock file of `path`.
  static std::filesystem::path LockPath(const std::filesystem::path& path);

 private:
  static constexpr std::intptr_t kNone = -1;
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  void Release();

  // A file descriptor on POSIX systems, a HANDLE on Windows.
  std::intptr_t handle_ = kNone;
};

}  // namespace zelvik::platform
