// The file tools: read, write, list, create and delete. Paths are taken as given
// (relative ones against the program's working directory).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/text.h"
#include "tools/bounded_text.h"
#include "tools/file_errors.h"
#include "tools/tools.h"

namespace zelvik::tools {
namespace {

namespace fs = std::filesystem;

// The limit is in bytes and applies after the UTF-8 repair.
constexpr std::size_t kReadLimit = 16384;

}  // namespace

Result<std::string> ReadFile(const Context&, const Json& args) {
  std::string path = StringArg(args, "path");
  std::error_code ec;
  // fs::status follows symbolic links, so a link to a regular file is read and a dangling link
  // reports "no such file".
  auto status = fs::status(path, ec);
  if (ec) return FileError("open", path, ec);
  // A FIFO or a device would block or never end; only plain files are read.
  if (!fs::is_regular_file(status)) {
    return Error::New("read " + path + ": not a regular file", ErrorKind::InvalidInput);
  }
  std::ifstream in(path, std::ios::binary);
  // ifstream reports no system error, so any failure to open a regular file is worded as
  // permission denied.
  if (!in) return FileError("open", path, std::make_error_code(std::errc::permission_denied));
  // One byte beyond the limit is read so that an overlong file can be detected. A 20000-byte file
  // yields 16385 bytes, which CutWithNote trims to at most 16384 before appending the note. A file
  // of exactly 16384 valid UTF-8 bytes comes back whole, without a note.
  std::string data(kReadLimit + 1, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  if (in.bad()) return FileError("read", path, std::make_error_code(std::errc::io_error));
  // Reaching end of file sets failbit but not badbit, so a short file is fine here and gcount
  // gives its real length.
  data.resize(static_cast<std::size_t>(in.gcount()));
  return CutWithNote(data, kReadLimit, "\n[файл обрезан]");
}

Result<std::string> WriteFile(const Context&, const Json& args) {
  std::string path = StringArg(args, "path");
  std::string content = StringArg(args, "content");
  std::error_code ec;
  fs::path target(path);
  // A bare name such as "a.txt" has no parent, so no folder is created for it.
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return FileError("mkdir", target.parent_path().string(), ec);
  }
  // This is recorded before the open creates the file, so the mode change below applies only to
  // new files. An existing file keeps its own mode.
  bool existed = fs::exists(target, ec);
  {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) {
      // The stream gives no reason for failing, so the reason is inferred: a folder at the path
      // gives is_a_directory, and anything else gives permission denied.
      auto reason = fs::is_directory(target, ec) ? std::errc::is_a_directory : std::errc::permission_denied;
      return FileError("open", path, std::make_error_code(reason));
    }
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // close flushes the buffer, so checking the stream after close also catches failures during
    // the flush.
    out.close();
    if (!out) return FileError("write", path, std::make_error_code(std::errc::io_error));
  }
  if (!existed) {
    fs::permissions(
        target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read, ec);
  }
  // The byte count is the size of the content as given, before any repair.
  return text::ToValidUTF8("Файл записан: " + path + " (" + std::to_string(content.size()) + " байт)");
}

Result<std::string> ListDirectory(const Context&, const Json& args) {
  std::string path = StringArg(args, "path");
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) return FileError("open", path, ec);
  struct Entry {
    std::string name;
    bool directory = false;
    std::uintmax_t size = 0;
  };
  std::vector<Entry> entries;
  // A failed increment can end the loop, so the error is checked again after it.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return FileError("readdir", path, ec);
    Entry entry;
    entry.name = it->path().filename().string();
    std::error_code entryError;
    // The check follows links, so a link to a folder is listed as DIR. A size that cannot be read
    // is shown as 0.
    entry.directory = it->is_directory(entryError);
    if (!entry.directory) {
      auto size = it->file_size(entryError);
      entry.size = entryError ? 0 : size;
    }
    entries.push_back(std::move(entry));
  }
  if (ec) return FileError("readdir", path, ec);
  if (entries.empty()) return std::string("(пустая директория)");
  // Names are compared byte by byte, so "Zeta" sorts before "alpha".
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  std::string out;
  for (const auto& entry : entries) {
    if (entry.directory) {
      out += "DIR  " + entry.name + "\n";
    } else {
      out += "FILE " + text::PadRight(entry.name, 40) + " " + std::to_string(entry.size) + " B\n";
    }
  }
  return text::ToValidUTF8(out);
}

Result<std::string> CreateDirectory(const Context&, const Json& args) {
  std::string path = StringArg(args, "path");
  std::error_code ec;
  // create_directories succeeds without error when the path already exists. The is_directory check
  // then separates an existing folder (success) from an existing file (file_exists).
  fs::create_directories(path, ec);
  if (ec) return FileError("mkdir", path, ec);
  if (!fs::is_directory(path, ec)) return FileError("mkdir", path, std::make_error_code(std::errc::file_exists));
  return text::ToValidUTF8("Директория создана: " + path);
}

Result<std::string> DeleteFile(const Context&, const Json& args) {
  std::string path = StringArg(args, "path");
  std::error_code ec;
  // fs::remove deletes a file or an empty folder, and a non-empty folder fails through `ec`. A
  // false result with no error means nothing was at the path, which becomes NotFound.
  bool removed = fs::remove(path, ec);
  if (ec) return FileError("remove", path, ec);
  if (!removed) return FileError("remove", path, std::make_error_code(std::errc::no_such_file_or_directory));
  return text::ToValidUTF8("Удалено: " + path);
}

}  // namespace zelvik::tools
