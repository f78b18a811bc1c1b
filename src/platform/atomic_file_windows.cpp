// File helpers on Windows: write to a temporary file, flush it, and move it over the old
// one with MoveFileExW. Owner-only access needs nothing extra: our files live in the
// user's profile, whose ACLs already admit only the user (and administrators).
#include <windows.h>

#include <algorithm>
#include <random>
#include <system_error>
#include <utility>

#include "core/io_guard.h"
#include "platform/atomic_file.h"

namespace zelvik::platform {

namespace {

// Writes files on Windows through a temporary file beside the target, and reads files under a size
// limit. AtomicFileWriter::Create opens a uniquely named temporary, Write appends to it, and
// Commit flushes it, closes it and renames it over the target. The State the writer owns deletes
// the temporary on any failure, or when the writer is dropped before Commit, so the target is
// either replaced whole or left as it was. ReadFile accepts only a plain disk file and stops once
// the content would exceed limits.maxBytes. WindowsError turns a system error code into an Error
// and marks a missing file or folder as NotFound.
Error WindowsError(std::string step, DWORD code) {
  const bool absent = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  return Error::New(step + ": " + std::system_category().message(static_cast<int>(code)),
                    absent ? ErrorKind::NotFound : ErrorKind::Generic);
}

// Owns one file handle and closes it when it goes; copying is deleted so a handle is never closed
// twice.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  // Reports whether CloseHandle succeeded and leaves the handle invalid, so the destructor's later
  // call does nothing.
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

// What an unfinished writer holds: the target, the temporary (empty once nothing of ours is left
// to delete) and the open write handle.
struct AtomicFileWriter::State {
  std::filesystem::path path;
  std::filesystem::path temporary;
  HANDLE file = INVALID_HANDLE_VALUE;

  // Cleans up before building the error, so every failing step leaves no temporary behind; the
  // message names the target's file name.
  Error Fail(const std::string& step, DWORD code) {
    Discard();
    return WindowsError(step + " " + path.filename().string(), code);
  }
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { Discard(); }
  void Discard() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    if (!temporary.empty()) DeleteFileW(temporary.c_str());
    temporary.clear();
  }
};

AtomicFileWriter::AtomicFileWriter() = default;
AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&&) noexcept = default;
AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&&) noexcept = default;
AtomicFileWriter::~AtomicFileWriter() = default;

Result<AtomicFileWriter> AtomicFileWriter::Create(const std::filesystem::path& path, FileAccess) {
  AssertNotOnLoopThread("platform::WriteFileAtomic");
  // One generator per thread, seeded once, so concurrent writers need no lock.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  auto state = std::make_unique<State>();
  state->path = path;
  state->temporary = path;
  // For notes.json in process 4120 this gives notes.json.tmp-4120-<random number>. CREATE_NEW
  // fails if that name already exists, so another writer's file is never taken over.
  state->temporary += L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(random());
  state->file =
      CreateFileW(state->temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (state->file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    state->temporary.clear();  // not ours to remove
    return WindowsError("create " + path.filename().string(), code);
  }
  AtomicFileWriter writer;
  writer.state_ = std::move(state);
  return writer;
}

Error AtomicFileWriter::Write(std::string_view data) {
  if (!state_ || state_->file == INVALID_HANDLE_VALUE) return Error::New("write: file already finished");
  std::size_t written = 0;
  while (written < data.size()) {
    // WriteFile takes a DWORD length, so large data goes in pieces of at most 1 GiB: 3 GiB takes
    // three calls.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - written, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(state_->file, data.data() + written, chunk, &n, nullptr))
      return state_->Fail("write", GetLastError());
    written += n;
  }
  return {};
}

Error AtomicFileWriter::Commit() {
  if (!state_ || state_->file == INVALID_HANDLE_VALUE) return Error::New("commit: file already finished");
  // Moving the state out finishes the writer whatever happens below, so a second Commit or Write
  // gets the already-finished error.
  auto state = std::move(state_);
  // The bytes reach the disk before the rename, so the target never names a file whose content is
  // only in cache.
  if (!FlushFileBuffers(state->file)) return state->Fail("sync", GetLastError());
  HANDLE file = std::exchange(state->file, INVALID_HANDLE_VALUE);
  // The temporary was opened without sharing, so it must be closed before it can be renamed. The
  // exchange keeps Discard from closing the handle a second time.
  if (!CloseHandle(file)) return state->Fail("close", GetLastError());
  if (!MoveFileExW(state->temporary.c_str(), state->path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return state->Fail("rename", GetLastError());
  }
  // Cleared so that the State's destructor does not delete the file that now sits at the target
  // path.
  state->temporary.clear();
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
    // The size is checked before appending, so the content never grows past maxBytes; a file of
    // exactly maxBytes is accepted. With maxBytes 100000, the second 65536-byte chunk would make
    // 131072 and ends the read.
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
  // A process that exists but cannot be opened for querying still counts as alive; any other
  // failure counts as gone.
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

}  // namespace zelvik::platform
