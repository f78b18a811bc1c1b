// File helpers on Windows: write to a temporary file, flush it, and move it over the old
// one with MoveFileExW. Owner-only access needs nothing extra: our files live in the
// user's profile, whose ACLs already admit only the user (and administrators).
#include <windows.h>

#include <algorithm>
#include <random>
#include <system_error>

#include "core/io_guard.h"
#include "platform/atomic_file.h"

namespace zelvik::platform {

namespace {

Error WindowsError(std::string step, DWORD code) {
  const bool absent = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  return Error::New(step + ": " + std::system_category().message(static_cast<int>(code)),
                    absent ? ErrorKind::NotFound : ErrorKind::Generic);
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    bool ok = true;
    if (h_ != INVALID_HANDLE_VALUE) ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

}  // namespace

Error WriteFileAtomic(const std::filesystem::path& path, std::string_view data, FileAccess) {
  AssertNotOnLoopThread("platform::WriteFileAtomic");
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::filesystem::path temporary = path;
  temporary += L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(random());
  Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return WindowsError("create " + path.filename().string(), GetLastError());

  auto fail = [&](std::string step, DWORD code) {
    file.Close();
    DeleteFileW(temporary.c_str());
    return WindowsError(step + " " + path.filename().string(), code);
  };

  std::size_t written = 0;
  while (written < data.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - written, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(file.get(), data.data() + written, chunk, &n, nullptr)) return fail("write", GetLastError());
    written += n;
  }
  if (!FlushFileBuffers(file.get())) return fail("sync", GetLastError());
  if (!file.Close()) return fail("close", GetLastError());
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = GetLastError();
    DeleteFileW(temporary.c_str());
    return WindowsError("rename " + path.filename().string(), code);
  }
  return {};
}

Error CreateDirs(const std::filesystem::path& dir, FileAccess) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error::New("mkdir " + dir.string() + ": " + ec.message());
  return {};
}

Result<std::string> ReadFile(const std::filesystem::path& path, ReadLimits limits) {
  AssertNotOnLoopThread("platform::ReadFile");
  const std::string name = path.filename().string();
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than what it points to.
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (limits.followSymlink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          flags, nullptr));
  if (!file.valid()) return WindowsError("open " + name, GetLastError());
  // Pipes and devices report another type; a link opened as itself carries the reparse
  // attribute.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    return Error::New("read " + name + ": not a regular file", ErrorKind::InvalidInput);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return WindowsError("stat " + name, GetLastError());
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return Error::New("read " + name + ": not a regular file", ErrorKind::InvalidInput);
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) {
      return WindowsError("read " + name, GetLastError());
    }
    if (n == 0) break;
    if (content.size() + n > limits.maxBytes) {
      return Error::New("read " + name + ": larger than " + std::to_string(limits.maxBytes) + " bytes",
                        ErrorKind::InvalidInput);
    }
    content.append(buffer, n);
  }
  return content;
}

bool ProcessAlive(unsigned long pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

}  // namespace zelvik::platform
