// The system-independent part of the file helpers.
#include "platform/atomic_file.h"

#include <system_error>

#include "core/timestamp.h"

namespace zelvik::platform {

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
