// File helpers on POSIX systems: open/write/fsync/rename with explicit modes.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <utility>

#include "core/io_guard.h"
#include "platform/atomic_file.h"

namespace zelvik::platform {

namespace {

// Only a missing file maps to NotFound, the kind callers test for; every other errno is Generic.
ErrorKind KindOf(int error) { return error == ENOENT ? ErrorKind::NotFound : ErrorKind::Generic; }

Error SystemError(const std::string& step, int error) {
  return Error::New(step + ": " + std::strerror(error), KindOf(error));
}

// Closes a descriptor it owns.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Close(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Returns the close() result and leaves the object invalid, so the destructor does not close the
  // descriptor a second time.
  int Close() {
    int result = 0;
    if (fd_ >= 0) result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// The random 64-bit number after the process id makes name clashes unlikely. The
// "<name>.tmp-<pid>-<n>" shape is what RemoveStaleTemporaries parses to find the owning process.
// The generator is per thread, so concurrent writers share no state.
std::string TemporaryName(const std::filesystem::path& path) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return path.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random());
}

}  // namespace

// Holds the open descriptor and the temporary name during a write. fd < 0 marks a finished writer,
// and a non-empty temporary means the file on disk is still this writer's to remove.
struct AtomicFileWriter::State {
  std::filesystem::path path;
  std::string temporary;
  int fd = -1;

  // Every failure goes through Fail, which removes the temporary file first. A failed writer
  // therefore leaves nothing behind, and its later Write or Commit report it finished.
  Error Fail(const std::string& step, int error) {
    Discard();
    return SystemError(step + " " + path.filename().string(), error);
  }
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // Destroying an unfinished State, as when a writer is dropped without Commit, removes its
  // temporary file.
  ~State() { Discard(); }
  void Discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary.clear();
  }
};

AtomicFileWriter::AtomicFileWriter() = default;
AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&&) noexcept = default;
AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&&) noexcept = default;
AtomicFileWriter::~AtomicFileWriter() = default;

Result<AtomicFileWriter> AtomicFileWriter::Create(const std::filesystem::path& path, FileAccess access) {
  AssertNotOnLoopThread("platform::WriteFileAtomic");
  const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
  auto state = std::make_unique<State>();
  state->path = path;
  state->temporary = TemporaryName(path);
  // O_EXCL makes open fail if the name already exists, so a file left by another writer is never
  // reused or truncated.
  state->fd = ::open(state->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (state->fd < 0) {
    const int error = errno;
    state->temporary.clear();  // not ours to remove
    return SystemError("create " + path.filename().string(), error);
  }
  // The mode given to open is narrowed by the umask, so fchmod sets exactly 0600 whatever the
  // umask was.
  if (access == FileAccess::OwnerOnly && ::fchmod(state->fd, 0600) != 0) return state->Fail("chmod", errno);
  AtomicFileWriter writer;
  writer.state_ = std::move(state);
  return writer;
}

Error AtomicFileWriter::Write(std::string_view data) {
  // A default-built writer has no state, and a failed or committed one has a closed fd.
  if (!state_ || state_->fd < 0) return Error::New("write: file already finished");
  std::size_t written = 0;
  // write may store fewer bytes than asked, so the loop goes on from where it stopped, and EINTR
  // retries the same call.
  while (written < data.size()) {
    const ssize_t n = ::write(state_->fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return state_->Fail("write", errno);
    }
    written += static_cast<std::size_t>(n);
  }
  return {};
}

Error AtomicFileWriter::Commit() {
  if (!state_ || state_->fd < 0) return Error::New("commit: file already finished");
  // The state is moved out first, so any return below leaves the writer finished. On failure, Fail
  // or the State destructor removes the temporary.
  auto state = std::move(state_);
  // The data must be on disk before the rename, or a crash could leave the name pointing at an
  // empty or partial file.
  if (::fsync(state->fd) != 0) return state->Fail("sync", errno);
  // The fd is taken out of the state before close, so a close error reaching Fail does not close
  // it again.
  const int fd = std::exchange(state->fd, -1);
  if (::close(fd) != 0) return state->Fail("close", errno);
  const auto& path = state->path;
  // On failure the old file is left as it was and Fail removes the temporary.
  if (::rename(state->temporary.c_str(), path.c_str()) != 0) return state->Fail("rename", errno);
  // Cleared because the temporary name no longer exists after the rename, so destroying the State
  // must not try to remove it.
  state->temporary.clear();
  // The rename itself is durable only once the folder is synced; failure here does not
  // undo a write that has already replaced the file.
  FileDescriptor folder(
      ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) ::fsync(folder.get());
  return {};
}

Error CreateDirs(const std::filesystem::path& dir, FileAccess access) {
  const mode_t mode = access == FileAccess::OwnerOnly ? 0700 : 0777;
  std::filesystem::path current;
  // Walks the path one component at a time: for "/a/b" it tries "/a" and then "/a/b". It skips the
  // root and the empty part a trailing slash yields.
  for (const auto& part : dir) {
    current /= part;
    if (current == current.root_path() || part.empty()) continue;
    if (::mkdir(current.c_str(), mode) == 0) {
      // mkdir's mode is narrowed by the umask, so chmod sets exactly 0700 on folders created here;
      // a failure of this chmod is not reported.
      if (access == FileAccess::OwnerOnly) ::chmod(current.c_str(), 0700);
      continue;
    }
    const int error = errno;
    struct stat info {};
    // An existing folder is accepted, while an existing non-folder is reported as ENOTDIR rather
    // than EEXIST.
    if (error == EEXIST && ::stat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    return SystemError("mkdir " + current.string(), error == EEXIST ? ENOTDIR : error);
  }
  if (access == FileAccess::OwnerOnly) {
    struct stat info {};
    // Only a folder owned by the effective user and open to group or others is narrowed, so
    // another user's folder or an already private one gets no chmod.
    if (::stat(dir.c_str(), &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 0077) != 0 &&
        ::chmod(dir.c_str(), 0700) != 0) {
      return SystemError("chmod " + dir.string(), errno);
    }
  }
  return {};
}

Result<std::string> ReadFile(const std::filesystem::path& path, ReadLimits limits) {
  AssertNotOnLoopThread("platform::ReadFile");
  const std::string name = path.filename().string();
  // O_NONBLOCK: opening a FIFO must not wait for a writer; regular files ignore it.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  // With O_NOFOLLOW a link at path makes open fail with ELOOP, which is reported below as not a
  // regular file.
  if (!limits.followSymlink) flags |= O_NOFOLLOW;
  FileDescriptor fd(::open(path.c_str(), flags));
  if (!fd.valid()) {
    const int error = errno;
    if (error == ELOOP && !limits.followSymlink) {
      return Error::New("read " + name + ": not a regular file (symbolic link)", ErrorKind::InvalidInput);
    }
    return SystemError("open " + name, error);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return SystemError("stat " + name, errno);
  // The type is checked on the opened descriptor, so it is the type of the file actually read.
  if (!S_ISREG(info.st_mode)) return Error::New("read " + name + ": not a regular file", ErrorKind::InvalidInput);
  auto tooLarge = [&] {
    return Error::New("read " + name + ": larger than " + std::to_string(limits.maxBytes) + " bytes",
                      ErrorKind::InvalidInput);
  };
  // A size of 0 is not taken as empty: such a file is still read, with the limit enforced in the
  // loop.
  if (info.st_size > 0 && static_cast<std::uintmax_t>(info.st_size) > limits.maxBytes) return tooLarge();
  std::string content;
  if (info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
  // Reads in 64 KiB chunks until read returns 0, retrying on EINTR.
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError("read " + name, errno);
    }
    if (n == 0) break;
    // The size seen by fstat can be stale (a file still growing, or one whose size the
    // system does not report), so the limit is also kept while reading.
    if (content.size() + static_cast<std::size_t>(n) > limits.maxBytes) return tooLarge();
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

bool ProcessAlive(unsigned long pid) {
  // 0 and ids beyond pid_t are refused: kill with 0 would signal the caller's own process group,
  // and a larger value would wrap in the cast. Signal 0 only tests that the process exists.
  if (pid == 0 || pid > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) return false;
  // EPERM: the process exists but belongs to someone else.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace zelvik::platform
