// The system-independent part of the file lock: ownership moves with the object.
#include "platform/file_lock.h"

#include <utility>

namespace zelvik::platform {

std::filesystem::path FileLock::LockPath(const std::filesystem::path& path) {
  std::filesystem::path lock = path;
  lock += ".lock";
  return lock;
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

FileLock::~FileLock() { Release(); }

}  // namespace zelvik::platform
