// The system-independent part of the file helpers.
#include "platform/atomic_file.h"

#include <string>
#include <string_view>
#include <system_error>

#include "core/timestamp.h"

namespace zelvik::platform {

// Whether a process with this id runs (defined per system).
bool ProcessAlive(unsigned long pid);

namespace {

// The writing process of a temporary name "<name>.tmp-<pid>-<n>", or 0 for other names.
unsigned long TemporaryOwner(const std::string& name) {
  const auto mark = name.rfind(".tmp-");
  if (mark == std::string::npos) return 0;
  const std::string rest = name.substr(mark + 5);
  const auto dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size()) return 0;
  auto digits = [](std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; };
  if (!digits(std::string_view(rest).substr(0, dash)) || !digits(std::string_view(rest).substr(dash + 1))) return 0;
  if (dash > 9) return 0;
  return std::stoul(rest.substr(0, dash));
}

}  // namespace

Error WriteFileAtomic(const std::filesystem::path& path, std::string_view data, FileAccess access) {
  auto writer = AtomicFileWriter::Create(path, access);
  if (!writer.ok()) return writer.err;
  if (auto err = writer.value.Write(data)) return err;
  return writer.value.Commit();
}

std::size_t RemoveStaleTemporaries(const std::filesystem::path& dir) {
  std::size_t removed = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const unsigned long owner = TemporaryOwner(it->path().filename().string());
    if (owner == 0 || ProcessAlive(owner)) continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    std::error_code removeError;
    if (std::filesystem::remove(it->path(), removeError)) ++removed;
  }
  return removed;
}

Result<std::filesystem::path> SetAside(const std::filesystem::path& path) {
  // "20261215T032500.123456789Z" keeps names unique and sortable; colons are avoided
  // because Windows does not allow them in file names.
  std::string stamp;
  for (char c : FormatRFC3339UTC(Now())) {
    if (c != '-' && c != ':') stamp += c;
  }
  std::filesystem::path target = path;
  target += ".corrupt-" + stamp;
  std::error_code ec;
  std::filesystem::rename(path, target, ec);
  if (ec) {
    // MinGW's library reports every failed rename but a refusal as EIO, so absence is
    // also judged by looking.
    std::error_code statusError;
    const bool absent =
        ec == std::errc::no_such_file_or_directory ||
        std::filesystem::symlink_status(path, statusError).type() == std::filesystem::file_type::not_found;
    return Error::New("set aside " + path.filename().string() + ": " + ec.message(),
                      absent ? ErrorKind::NotFound : ErrorKind::Generic);
  }
  return target;
}

}  // namespace zelvik::platform
