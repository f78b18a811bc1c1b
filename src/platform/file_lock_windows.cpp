// File locks on Windows: LockFileEx on the whole lock file. Byte-range locks belong to the
// handle, so two threads with locks of their own exclude each other, as on POSIX systems.
#include <windows.h>

#include <system_error>

#include "core/io_guard.h"
#include "platform/file_lock.h"

namespace zelvik::platform {

namespace {

HANDLE OpenLockFile(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

Error LockError(const std::string& name, DWORD code) {
  return Error::New("lock " + name + ": " + std::system_category().message(static_cast<int>(code)));
}

}  // namespace

Result<FileLock> FileLock::Acquire(const std::filesystem::path& path) {
  AssertNotOnLoopThread("platform::FileLock::Acquire");
  const std::filesystem::path lockPath = LockPath(path);
  const std::string name = lockPath.filename().string();
  HANDLE file = OpenLockFile(lockPath, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  // A lock file that exists on a read-only folder or share: reading is enough to lock.
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    file = OpenLockFile(lockPath, GENERIC_READ, OPEN_EXISTING);
  }
  if (file == INVALID_HANDLE_VALUE) return LockError(name, GetLastError());
  OVERLAPPED whole{};
  // Without LOCKFILE_FAIL_IMMEDIATELY the call waits until the range is free.
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    const DWORD code = GetLastError();
    CloseHandle(file);
    return LockError(name, code);
  }
  return FileLock(reinterpret_cast<std::intptr_t>(file));
}

void FileLock::Release() {
  if (handle_ == kNone) return;
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED whole{};
  UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(file);
  handle_ = kNone;
}

}  // namespace zelvik::platform
