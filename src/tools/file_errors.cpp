// Turning std::filesystem error codes into tool errors.
#include "tools/file_errors.h"

#include "core/text.h"

namespace zelvik::tools {

Error FileError(std::string_view operation, std::string_view path, const std::error_code& ec) {
  std::string message = std::string(operation) + " " + std::string(path) + ": " + text::ToLower(ec.message());
  // Only a missing file or directory maps to NotFound. Every other code, including permission
  // errors, has kind Generic.
  bool missing = ec == std::errc::no_such_file_or_directory;
  return Error::New(std::move(message), missing ? ErrorKind::NotFound : ErrorKind::Generic);
}

}  // namespace zelvik::tools
