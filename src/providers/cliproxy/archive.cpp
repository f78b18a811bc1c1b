#include "providers/cliproxy/archive.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/shared_library.h"
#include "core/text.h"
#include "platform/atomic_file.h"

namespace zelvik::providers::cliproxy {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kInflateChunk = 64 * 1024;
constexpr std::size_t kMaxLongName = 4096;
constexpr std::size_t kMaxPaxHeader = 64 * 1024;

using Unpacked = std::vector<UnpackedFile>;

// What an archive has used of its limits so far: every byte inflated and every file
// written counts.
class Budget {
 public:
  explicit Budget(UnpackLimits limits) : limits_(limits) {}

  Error TooLarge() const {
    return Error::Make(ArchiveTooLarge{limits_.maxBytes, limits_.maxFiles}, ErrorKind::InvalidInput);
  }
  // Whether `bytes` more may come.
  bool Fits(unsigned long long bytes) const { return bytes <= limits_.maxBytes - used_; }
  Error Take(std::size_t bytes) {
    if (!Fits(bytes)) return TooLarge();
    used_ += bytes;
    return {};
  }
  Error TakeFile() {
    if (files_ >= limits_.maxFiles) return TooLarge();
    ++files_;
    return {};
  }

 private:
  UnpackLimits limits_;
  std::size_t used_ = 0;
  std::size_t files_ = 0;
};

// One file of the archive on its way into `dest`: it appears under its name only once
// whole (Finish).
class EntryFile {
 public:
  Error Open(const fs::path& dest, const std::string& base, unsigned mode) {
    path_ = dest / base;
    mode_ = mode & 07777;
    auto writer = platform::AtomicFileWriter::Create(path_);
    if (!writer.ok()) return Wrap(writer.err, "extract " + base);
    writer_ = std::move(writer.value);
    open_ = true;
    return {};
  }
  bool IsOpen() const { return open_; }
  Error Write(std::string_view bytes) {
    if (auto err = writer_.Write(bytes)) return Wrap(err, "extract " + path_.filename().string());
    return {};
  }
  Error Finish(Unpacked& out) {
    open_ = false;
    if (auto err = writer_.Commit()) return Wrap(err, "extract " + path_.filename().string());
    out.push_back(UnpackedFile{path_, mode_});
    return {};
  }

 private:
  platform::AtomicFileWriter writer_;
  fs::path path_;
  unsigned mode_ = 0;
  bool open_ = false;
};

// ---- tar, read as it inflates ----

// A NUL-terminated field of a tar header.
std::string Field(const char* p, std::size_t n) { return std::string(p, strnlen(p, n)); }

Result<unsigned long long> Octal(const char* p, std::size_t n) {
  if (static_cast<unsigned char>(p[0]) & 0x80) return Error::New("tar: binary size field", ErrorKind::InvalidInput);
  unsigned long long value = 0;
  std::size_t i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\0')) ++i;
  for (; i < n && p[i] >= '0' && p[i] <= '7'; ++i) value = value * 8 + static_cast<unsigned>(p[i] - '0');
  return value;  // at most 11 digits: no overflow
}

// The "path" record of a pax extended header, empty when none.
std::string PaxPath(std::string_view records) {
  while (!records.empty()) {
    auto space = records.find(' ');
    if (space == std::string_view::npos) break;
    std::size_t length = 0;
    for (char c : records.substr(0, space)) {
      if (c < '0' || c > '9' || length > records.size()) return {};
      length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    if (length <= space + 1 || length > records.size()) break;
    auto record = records.substr(space + 1, length - space - 2);  // without the line feed
    if (record.starts_with("path=")) return std::string(record.substr(5));
    records.remove_prefix(length);
  }
  return {};
}

// Reads a tar stream handed over in pieces of any size: headers are gathered whole, file
// data goes straight to its file, and an entry's declared size is held against the budget
// before anything of it is written.
class TarReader {
 public:
  TarReader(const fs::path& dest, Budget& budget) : dest_(dest), budget_(budget) {}

  bool Ended() const { return part_ == Part::End; }

  Error Feed(std::string_view bytes) {
    while (!bytes.empty() && part_ != Part::End) {
      switch (part_) {
        case Part::Header: {
          auto n = std::min(kBlock - header_.size(), bytes.size());
          header_.append(bytes.substr(0, n));
          bytes.remove_prefix(n);
          if (header_.size() == kBlock) {
            if (auto err = OnHeader()) return err;
          }
          break;
        }
        case Part::Data: {
          auto n = static_cast<std::size_t>(std::min<unsigned long long>(remaining_, bytes.size()));
          if (auto err = OnData(bytes.substr(0, n))) return err;
          bytes.remove_prefix(n);
          remaining_ -= n;
          if (remaining_ == 0) {
            if (auto err = EndEntry()) return err;
          }
          break;
        }
        case Part::Padding: {
          auto n = std::min(padding_, bytes.size());
          bytes.remove_prefix(n);
          padding_ -= n;
          if (padding_ == 0) part_ = Part::Header;
          break;
        }
        case Part::End:
          break;
      }
    }
    return {};
  }

  // The input is over: an entry cut short is an error; a stream that stops between entries
  // without its end blocks is accepted.
  Error Finish() const {
    if (part_ == Part::End || (part_ == Part::Header && header_.empty())) return {};
    return Error::New("tar: truncated entry", ErrorKind::UnexpectedEOF);
  }

  Unpacked& Files() { return out_; }

 private:
  enum class Part { Header, Data, Padding, End };
  enum class Sink { File, LongName, Pax, Skip };

  Error OnHeader() {
    const char* header = header_.data();
    if (std::all_of(header_.begin(), header_.end(), [](char c) { return c == '\0'; })) {
      part_ = Part::End;
      return {};
    }
    auto size = Octal(header + 124, 12);
    if (!size.ok()) return size.err;
    auto mode = Octal(header + 100, 8);
    char type = header[156];
    std::string name = Field(header, 100);
    if (std::memcmp(header + 257, "ustar", 5) == 0) {
      std::string prefix = Field(header + 345, 155);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    header_.clear();
    // Nothing of an entry is taken in when it alone would break the bound.
    if (!budget_.Fits(size.value)) return budget_.TooLarge();
    remaining_ = size.value;
    padding_ = static_cast<std::size_t>((kBlock - size.value % kBlock) % kBlock);
    collected_.clear();
    switch (type) {
      case 'L':  // GNU long name of the next entry
        if (size.value > kMaxLongName) return Error::New("tar: long name too long", ErrorKind::InvalidInput);
        sink_ = Sink::LongName;
        break;
      case 'x':  // pax header of the next entry
        if (size.value > kMaxPaxHeader) return Error::New("tar: extended header too long", ErrorKind::InvalidInput);
        sink_ = Sink::Pax;
        break;
      case '0':
      case '\0':
      case '7': {
        if (!nextName_.empty()) name = std::exchange(nextName_, {});
        std::string base = EntryBaseName(name);
        sink_ = Sink::Skip;
        if (base.empty()) break;
        if (auto err = budget_.TakeFile()) return err;
        if (auto err = file_.Open(dest_, base, mode.ok() ? static_cast<unsigned>(mode.value) : 0u)) return err;
        sink_ = Sink::File;
        break;
      }
      default:  // folders, links, devices, global headers: nothing to write
        nextName_.clear();
        sink_ = Sink::Skip;
        break;
    }
    if (remaining_ == 0) return EndEntry();
    part_ = Part::Data;
    return {};
  }

  Error OnData(std::string_view bytes) {
    switch (sink_) {
      case Sink::File:
        return file_.Write(bytes);
      case Sink::LongName:
      case Sink::Pax:
        collected_.append(bytes);
        return {};
      case Sink::Skip:
        return {};
    }
    return {};
  }

  Error EndEntry() {
    part_ = padding_ > 0 ? Part::Padding : Part::Header;
    switch (sink_) {
      case Sink::File:
        return file_.Finish(out_);
      case Sink::LongName:
        nextName_ = Field(collected_.data(), collected_.size());
        return {};
      case Sink::Pax:
        nextName_ = PaxPath(collected_);
        return {};
      case Sink::Skip:
        return {};
    }
    return {};
  }

  const fs::path& dest_;
  Budget& budget_;
  Part part_ = Part::Header;
  Sink sink_ = Sink::Skip;
  std::string header_;
  unsigned long long remaining_ = 0;
  std::size_t padding_ = 0;
  std::string collected_;
  std::string nextName_;
  EntryFile file_;
  Unpacked out_;
};

// Inflates a gzip stream a block at a time into the tar reader; every inflated byte
// counts against the budget, so a bomb is refused after at most the bound, never held.
Result<Unpacked> UnpackTarGz(std::string_view data, const fs::path& dest, Budget& budget) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return Error::New("gzip: init failed");
  std::unique_ptr<z_stream, int (*)(z_streamp)> guard(&zs, inflateEnd);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  TarReader tar(dest, budget);
  std::vector<char> buffer(kInflateChunk);
  while (!tar.Ended()) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
    zs.avail_out = static_cast<uInt>(buffer.size());
    int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      if (rc == Z_BUF_ERROR && zs.avail_in == 0)
        return Error::New("gzip: unexpected end of data", ErrorKind::UnexpectedEOF);
      return Error::New(std::string("gzip: ") + (zs.msg != nullptr ? zs.msg : "corrupt data"), ErrorKind::InvalidInput);
    }
    std::size_t produced = buffer.size() - zs.avail_out;
    if (auto err = budget.Take(produced)) return err;
    if (auto err = tar.Feed(std::string_view(buffer.data(), produced))) return err;
    if (rc == Z_STREAM_END) break;
    if (zs.avail_in == 0 && zs.avail_out != 0)
      return Error::New("gzip: unexpected end of data", ErrorKind::UnexpectedEOF);
  }
  if (auto err = tar.Finish()) return err;
  return std::move(tar.Files());
}

// ---- zip ----

// libzip, opened the first time a zip archive is unpacked: it brings libcrypto and more
// with it, which no other run of the program needs.
struct ZipApi {
  decltype(&::zip_error_init) error_init;
  decltype(&::zip_error_fini) error_fini;
  decltype(&::zip_error_strerror) error_strerror;
  decltype(&::zip_source_buffer_create) source_buffer_create;
  decltype(&::zip_source_free) source_free;
  decltype(&::zip_open_from_source) open_from_source;
  decltype(&::zip_discard) discard;
  decltype(&::zip_get_num_entries) get_num_entries;
  decltype(&::zip_stat_index) stat_index;
  decltype(&::zip_file_get_external_attributes) file_get_external_attributes;
  decltype(&::zip_fopen_index) fopen_index;
  decltype(&::zip_fread) fread;
  decltype(&::zip_fclose) fclose;
  decltype(&::zip_strerror) strerror;
};

Result<const ZipApi*> LoadZip() {
  static std::once_flag once;
  static ZipApi api{};
  static Error failure;
  std::call_once(once, [] {
    auto library = SharedLibrary::Open({"libzip.so.4", "zip.dll", "libzip.dll"});
    if (!library.ok()) {
      failure = Wrap(library.err, "zip");
      return;
    }
    auto& lib = library.value;
    lib.Bind("zip_error_init", api.error_init);
    lib.Bind("zip_error_fini", api.error_fini);
    lib.Bind("zip_error_strerror", api.error_strerror);
    lib.Bind("zip_source_buffer_create", api.source_buffer_create);
    lib.Bind("zip_source_free", api.source_free);
    lib.Bind("zip_open_from_source", api.open_from_source);
    lib.Bind("zip_discard", api.discard);
    lib.Bind("zip_get_num_entries", api.get_num_entries);
    lib.Bind("zip_stat_index", api.stat_index);
    lib.Bind("zip_file_get_external_attributes", api.file_get_external_attributes);
    lib.Bind("zip_fopen_index", api.fopen_index);
    lib.Bind("zip_fread", api.fread);
    lib.Bind("zip_fclose", api.fclose);
    lib.Bind("zip_strerror", api.strerror);
    if (!lib.Missing().empty()) failure = Error::New("zip: load " + lib.Name() + ": " + lib.Missing() + " missing");
  });
  if (failure) return failure;
  return &api;
}

Result<Unpacked> UnpackZip(std::string_view data, const fs::path& dest, Budget& budget) {
  auto loaded = LoadZip();
  if (!loaded.ok()) return loaded.err;
  const ZipApi& z = *loaded.value;
  zip_error_t error;
  z.error_init(&error);
  zip_source_t* source = z.source_buffer_create(data.data(), data.size(), 0, &error);
  if (source == nullptr) {
    std::string text = z.error_strerror(&error);
    z.error_fini(&error);
    return Error::New("zip: " + text);
  }
  zip_t* archive = z.open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    z.source_free(source);
    std::string text = z.error_strerror(&error);
    z.error_fini(&error);
    return Error::New("zip: " + text, ErrorKind::InvalidInput);
  }
  z.error_fini(&error);
  std::unique_ptr<zip_t, void (*)(zip_t*)> guard(archive, z.discard);

  Unpacked out;
  std::vector<char> buffer(kInflateChunk);
  zip_int64_t count = z.get_num_entries(archive, 0);
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    if (z.stat_index(archive, i, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) continue;
    std::string name = st.name;
    std::string base = EntryBaseName(name);
    if (base.empty() || name.ends_with("/")) continue;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    unsigned mode = 0;
    if (z.file_get_external_attributes(archive, i, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
      mode = attributes >> 16;
      unsigned kind = mode & 0170000;
      if (kind != 0 && kind != 0100000) continue;  // links and other non-regular entries
    }
    // The size the archive announces is held against the bound first; the bytes actually
    // inflated are counted as they come, whatever it announced.
    if ((st.valid & ZIP_STAT_SIZE) != 0 && !budget.Fits(st.size)) return budget.TooLarge();
    if (auto err = budget.TakeFile()) return err;
    zip_file_t* file = z.fopen_index(archive, i, 0);
    if (file == nullptr) return Error::New("zip: open " + base + ": " + z.strerror(archive), ErrorKind::InvalidInput);
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> fileGuard(file, z.fclose);
    EntryFile entry;
    if (auto err = entry.Open(dest, base, mode)) return err;
    zip_int64_t n = 0;
    while ((n = z.fread(file, buffer.data(), buffer.size())) > 0) {
      if (auto err = budget.Take(static_cast<std::size_t>(n))) return err;
      if (auto err = entry.Write(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return err;
    }
    if (n < 0) return Error::New("zip: read " + base + " failed", ErrorKind::InvalidInput);
    if (auto err = entry.Finish(out)) return err;
  }
  return out;
}

}  // namespace

Result<ArchiveFormat> FormatOf(std::string_view assetName) {
  auto lower = text::ToLower(assetName);
  if (lower.ends_with(".zip")) return ArchiveFormat::Zip;
  if (lower.ends_with(".tar.gz") || lower.ends_with(".tgz")) return ArchiveFormat::TarGz;
  return Error::New("unknown archive format: " + std::string(assetName), ErrorKind::InvalidInput);
}

Result<std::string> ChecksumFor(std::string_view checksums, std::string_view assetName) {
  while (!checksums.empty()) {
    auto end = checksums.find('\n');
    auto line = checksums.substr(0, end);
    checksums.remove_prefix(end == std::string_view::npos ? checksums.size() : end + 1);
    auto fields = text::Fields(line);
    if (fields.size() != 2) continue;
    std::string_view name = fields[1];
    if (name.starts_with("*")) name.remove_prefix(1);
    if (name != assetName) continue;
    auto sum = text::ToLower(fields[0]);
    if (sum.size() != 64 || sum.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    return sum;
  }
  return Error::New("no checksum published for " + std::string(assetName), ErrorKind::NotFound);
}

std::string EntryBaseName(std::string_view name) {
  auto cut = name.find_last_of("/\\");
  std::string base(cut == std::string_view::npos ? name : name.substr(cut + 1));
  if (base == "." || base == ".." || base.find('\0') != std::string::npos) return {};
  // A drive letter ("C:x") is no part of a base name either.
  if (auto colon = base.find(':'); colon != std::string::npos) return {};
  return base;
}

std::string ArchiveTooLarge::Message() const {
  std::string size =
      limitBytes % (1u << 20) == 0 ? std::to_string(limitBytes >> 20) + " MiB" : std::to_string(limitBytes) + " bytes";
  return "archive refused: it unpacks to more than " + size + " or " + std::to_string(limitFiles) + " files";
}

Result<std::vector<UnpackedFile>> Unpack(std::string_view data, ArchiveFormat format, const fs::path& dest,
                                         UnpackLimits limits) {
  Budget budget(limits);
  if (format == ArchiveFormat::Zip) return UnpackZip(data, dest, budget);
  return UnpackTarGz(data, dest, budget);
}

Error MakeExecutable(const fs::path& path) {
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add,
                  ec);
  if (ec) return Error::New("chmod " + path.filename().string() + ": " + ec.message());
  return {};
}

}  // namespace zelvik::providers::cliproxy
