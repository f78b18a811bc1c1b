// File locks on POSIX systems: flock on the lock file. flock belongs to the open file, not
// to the process as fcntl locks do, so two threads with locks of their own exclude each
// other, and closing some other descriptor of the same file releases nothing.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/io_guard.h"
#include "platform/file_lock.h"

namespace zelvik::platform {

Result<FileLock> FileLock::Acquire(const std::filesystem::path& path) {
  AssertNotOnLoopThread("platform::FileLock::Acquire");
  const std::filesystem::path lockPath = LockPath(path);
  const std::string name = lockPath.filename().string();
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  const int openError = errno;
  // A lock file that exists on a read-only folder or mount: reading is enough for flock.
  if (fd < 0 && (openError == EROFS || openError == EACCES)) {
    fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd < 0) return Error::New("lock " + name + ": " + std::strerror(openError));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd);
    return Error::New("lock " + name + ": " + std::strerror(error));
  }
  return FileLock(fd);
}

void FileLock::Release() {
  if (handle_ == kNone) return;
  // Closing the only descriptor of the open file releases its flock.
  ::close(static_cast<int>(handle_));
  handle_ = kNone;
}

}  // namespace zelvik::platform
