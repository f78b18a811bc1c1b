/*
 * Checks and unpacks release archives into one flat folder. Unpack chooses between zip and
 * gzip-compressed tar. The tar path inflates the whole stream into memory under kMaxUnpackedBytes,
 * then walks its 512-byte headers. The zip path loads libzip on first use and reads entries under
 * a running byte total. Both write through WriteEntry, which names each file by its base name
 * alone and records its permission bits.
 */
#include "providers/cliproxy/archive.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/shared_library.h"
#include "core/text.h"
#include "platform/atomic_file.h"

namespace zelvik::providers::cliproxy {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlock = 512;

Error TooLarge() { return Error::New("archive too large to unpack", ErrorKind::InvalidInput); }

using Unpacked = std::vector<UnpackedFile>;

Error WriteEntry(const fs::path& dest, const std::string& base, std::string_view data, unsigned mode, Unpacked& out) {
  auto path = dest / base;
  // Only the permission, setuid, setgid and sticky bits (07777) are kept, so the file-type bits in
  // a zip's attributes never reach the caller.
  if (auto err = platform::WriteFileAtomic(path, data)) return Wrap(err, "extract " + base);
  out.push_back(UnpackedFile{path, mode & 07777});
  return {};
}

// ---- gzip + tar ----

Result<std::string> Gunzip(std::string_view data) {
  z_stream zs{};
  // 16 + MAX_WBITS makes zlib expect a gzip wrapper rather than a raw zlib stream.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return Error::New("gzip: init failed");
  std::unique_ptr<z_stream, int (*)(z_streamp)> guard(&zs, inflateEnd);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    int rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - zs.avail_out);
    // The check runs after each 64 KiB block, so the output grows at most one block past the limit
    // before the error.
    if (out.size() > kMaxUnpackedBytes) return TooLarge();
    if (rc == Z_STREAM_END) return out;
    if (rc != Z_OK) {
      return Error::New(std::string("gzip: ") + (zs.msg != nullptr ? zs.msg : "corrupt data"), ErrorKind::InvalidInput);
    }
    // Input used up while output space is left means the data ended before the gzip end marker.
    if (zs.avail_in == 0 && zs.avail_out != 0)
      return Error::New("gzip: unexpected end of data", ErrorKind::UnexpectedEOF);
  }
}

// A NUL-terminated field of a tar header.
std::string Field(const char* p, std::size_t n) { return std::string(p, strnlen(p, n)); }

Result<unsigned long long> Octal(const char* p, std::size_t n) {
  // A set high bit marks the base-256 form some tar writers use for large values; it is refused
  // rather than decoded.
  if (static_cast<unsigned char>(p[0]) & 0x80) return Error::New("tar: binary size field", ErrorKind::InvalidInput);
  unsigned long long value = 0;
  std::size_t i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\0')) ++i;
  for (; i < n && p[i] >= '0' && p[i] <= '7'; ++i) {
    value = value * 8 + static_cast<unsigned>(p[i] - '0');
    // Stopping once the value passes eight times the unpack limit keeps a long run of digits from
    // overflowing the accumulator.
    if (value > kMaxUnpackedBytes * 8ULL) return TooLarge();
  }
  return value;
}

// The "path" record of a pax extended header, empty when none.
std::string PaxPath(std::string_view records) {
  // Each pax record is "<length> <key>=<value>" plus a line feed, and its length counts the
  // digits, the space and the line feed. In "13 path=abcd" plus a line feed, the space is at 2 and
  // the record text is the 9 bytes from 3.
  while (!records.empty()) {
    auto space = records.find(' ');
    if (space == std::string_view::npos) break;
    std::size_t length = 0;
    for (char c : records.substr(0, space)) {
      if (c < '0' || c > '9') return {};
      length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    // A length too short to hold anything after the space, or longer than what is left, stops the
    // scan.
    if (length <= space + 1 || length > records.size()) break;
    auto record = records.substr(space + 1, length - space - 2);  // without the line feed
    if (record.starts_with("path=")) return std::string(record.substr(5));
    records.remove_prefix(length);
  }
  return {};
}

Result<Unpacked> UnpackTar(std::string_view tar, const fs::path& dest) {
  Unpacked out;
  std::string longName;
  std::size_t offset = 0;
  while (offset + kBlock <= tar.size()) {
    const char* header = tar.data() + offset;
    // An all-zero block ends the archive, and a partial block at the very end is ignored by the
    // loop test.
    if (std::all_of(header, header + kBlock, [](char c) { return c == '\0'; })) break;  // end of archive
    auto size = Octal(header + 124, 12);
    if (!size.ok()) return size.error();
    // A mode that fails to parse is not an error; the entry is then written with mode 0.
    auto mode = Octal(header + 100, 8);
    char type = header[156];
    std::size_t dataStart = offset + kBlock;
    if (size.value() > tar.size() - dataStart) return Error::New("tar: truncated entry", ErrorKind::UnexpectedEOF);
    std::string_view data = tar.substr(dataStart, size.value());
    // Entry data is padded to whole blocks: a 700-byte entry moves the offset 1024 bytes past its
    // header.
    offset = dataStart + (size.value() + kBlock - 1) / kBlock * kBlock;

    std::string name = Field(header, 100);
    // Only ustar headers carry the 155-byte prefix at offset 345, which is joined to the name with
    // a slash.
    if (std::memcmp(header + 257, "ustar", 5) == 0) {
      std::string prefix = Field(header + 345, 155);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    switch (type) {
      case 'L':  // GNU long name of the next entry
        // The long name applies to the next entry only; a pax header does the same with its path,
        // which is empty when the header has none, so the entry keeps its own name.
        longName = Field(data.data(), data.size());
        continue;
      case 'x': {  // pax header of the next entry
        longName = PaxPath(data);
        continue;
      }
      case '0':
      case '\0':
      case '7':
        break;
      // Any other type also drops a pending long name, so the name never carries past the entry it
      // was meant for.
      default:  // folders, links, devices, global headers: nothing to write
        longName.clear();
        continue;
    }
    if (!longName.empty()) name = std::exchange(longName, {});
    std::string base = EntryBaseName(name);
    // Names with no usable base (folders, ".", "..", names with a colon) are skipped together with
    // their data.
    if (base.empty()) continue;
    if (auto err = WriteEntry(dest, base, data, mode.ok() ? static_cast<unsigned>(mode.value()) : 0u, out)) {
      return err;
    }
  }
  return out;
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
  // Loading happens once per process; a failure is kept in `failure` and returned by every later
  // call without another attempt.
  static std::once_flag once;
  static ZipApi api{};
  static Error failure;
  std::call_once(once, [] {
    auto library = SharedLibrary::Open({"libzip.so.4", "zip.dll", "libzip.dll"});
    if (!library.ok()) {
      failure = Wrap(library.error(), "zip");
      return;
    }
    auto& lib = library.value();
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
    // Any symbol reported missing fails the whole load.
    if (!lib.Missing().empty()) failure = Error::New("zip: load " + lib.Name() + ": " + lib.Missing() + " missing");
  });
  if (failure) return failure;
  return &api;
}

Result<Unpacked> UnpackZip(std::string_view data, const fs::path& dest) {
  auto loaded = LoadZip();
  if (!loaded.ok()) return loaded.error();
  const ZipApi& z = *loaded.value();
  zip_error_t error;
  z.error_init(&error);
  // The final 0 tells libzip not to free `data`, which must therefore outlive the archive handle
  // that the guard below discards.
  zip_source_t* source = z.source_buffer_create(data.data(), data.size(), 0, &error);
  if (source == nullptr) {
    std::string text = z.error_strerror(&error);
    z.error_fini(&error);
    return Error::New("zip: " + text);
  }
  zip_t* archive = z.open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // A source that open_from_source did not take must be freed here; once the archive is open,
    // zip_discard frees both.
    z.source_free(source);
    std::string text = z.error_strerror(&error);
    z.error_fini(&error);
    return Error::New("zip: " + text, ErrorKind::InvalidInput);
  }
  z.error_fini(&error);
  std::unique_ptr<zip_t, void (*)(zip_t*)> guard(archive, z.discard);

  Unpacked out;
  std::size_t total = 0;
  zip_int64_t count = z.get_num_entries(archive, 0);
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    // Entries that cannot be stat'ed or have no name are skipped rather than failing the unpack.
    if (z.stat_index(archive, i, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) continue;
    std::string name = st.name;
    std::string base = EntryBaseName(name);
    if (base.empty() || name.ends_with("/")) continue;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    unsigned mode = 0;
    if (z.file_get_external_attributes(archive, i, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
      // Unix attributes hold st_mode in their upper 16 bits; a file-type field other than regular
      // (0100000) marks a link or special file, which is skipped. Entries from other systems keep
      // mode 0.
      mode = attributes >> 16;
      unsigned kind = mode & 0170000;
      if (kind != 0 && kind != 0100000) continue;  // links and other non-regular entries
    }
    std::string content;
    if (zip_file_t* file = z.fopen_index(archive, i, 0)) {
      char buffer[64 * 1024];
      zip_int64_t n = 0;
      while ((n = z.fread(file, buffer, sizeof buffer)) > 0) {
        content.append(buffer, static_cast<std::size_t>(n));
        // The total includes the bytes of earlier entries, so the bound covers the whole archive
        // and is checked after every 64 KiB read.
        if (total + content.size() > kMaxUnpackedBytes) {
          z.fclose(file);
          return TooLarge();
        }
      }
      z.fclose(file);
      if (n < 0) return Error::New("zip: read " + base + " failed", ErrorKind::InvalidInput);
    } else {
      return Error::New("zip: open " + base + ": " + z.strerror(archive), ErrorKind::InvalidInput);
    }
    total += content.size();
    if (auto err = WriteEntry(dest, base, content, mode, out)) return err;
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
    // A line counts only when it has exactly two whitespace-separated fields, its name equals the
    // asset after a leading "*" is dropped, and its sum is 64 hex digits. Other lines are skipped,
    // and the first matching line wins, returned lower-cased.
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
  // Both separators cut the name, so a\b/c gives "c" and "dir/" gives an empty base.
  auto cut = name.find_last_of("/\\");
  std::string base(cut == std::string_view::npos ? name : name.substr(cut + 1));
  if (base == "." || base == ".." || base.find('\0') != std::string::npos) return {};
  // A drive letter ("C:x") is no part of a base name either.
  if (auto colon = base.find(':'); colon != std::string::npos) return {};
  return base;
}

Result<std::vector<UnpackedFile>> Unpack(std::string_view data, ArchiveFormat format, const fs::path& dest) {
  // Any format other than Zip is treated as gzip-compressed tar.
  if (format == ArchiveFormat::Zip) return UnpackZip(data, dest);
  auto tar = Gunzip(data);
  if (!tar.ok()) return tar.error();
  return UnpackTar(tar.value(), dest);
}

Error MakeExecutable(const fs::path& path) {
  std::error_code ec;
  // Execute bits are added for owner, group and others; the bits already set stay.
  fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add,
                  ec);
  if (ec) return Error::New("chmod " + path.filename().string() + ": " + ec.message());
  return {};
}

}  // namespace zelvik::providers::cliproxy
