// Release archives built by the tests themselves: a gzip'd tar and a stored zip, with any
// entry names, modes and kinds (links included), so hostile archives can be made as
// easily as good ones.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zelvik::testing {

// One archive member. The same list can feed both TarGz and Zip, so a test can build a tar and a
// zip from one description.
struct ArchiveEntry {
  std::string name;
  std::string data;
  // In TarGz this is written as octal into the header. In Zip it becomes the Unix attributes, and
  // the regular-file kind is added when no kind bits are set.
  unsigned mode = 0644;
  char tarType = '0';  // '0' file, '5' folder, '2' symlink
  // The link target goes only into the tar header's link field. Zip never reads it.
  std::string link;
};

// Compresses the whole input in one deflate call. Window bits of 16 + MAX_WBITS make zlib write a
// gzip header and trailer instead of a raw zlib stream.
inline std::string Gzip(const std::string& data) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the most output this input can need, plus some slack, so the single
  // Z_FINISH call has room to finish the stream.
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Builds a ustar stream and gzips it: a 512-byte header per entry, then file data padded to a
// 512-byte boundary, then two zero blocks.
inline std::string TarGz(const std::vector<ArchiveEntry>& entries) {
  std::string tar;
  for (const auto& e : entries) {
    char h[512] = {0};
    // A name of exactly 100 bytes fills the field with no terminator. Longer names are cut at 100.
    std::strncpy(h, e.name.c_str(), 100);
    std::snprintf(h + 100, 8, "%07o", e.mode);
    std::snprintf(h + 108, 8, "%07o", 0);
    std::snprintf(h + 116, 8, "%07o", 0);
    // Only regular files ('0') record a size. Folders and links record 0 and get no data blocks,
    // even if `data` is set.
    std::snprintf(h + 124, 12, "%011o", static_cast<unsigned>(e.tarType == '0' ? e.data.size() : 0));
    std::snprintf(h + 136, 12, "%011o", 0);
    h[156] = e.tarType;
    std::strncpy(h + 157, e.link.c_str(), 100);
    std::memcpy(h + 257, "ustar", 6);
    h[263] = '0';  // the version field: "00", no terminator
    h[264] = '0';
    // The checksum is summed with its own field read as eight spaces. It is then written as six
    // octal digits and a NUL, leaving the last space in place.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    tar.append(h, 512);
    if (e.tarType == '0') {
      tar += e.data;
      // Pads to the next block: 3 bytes of data add 509 zeros, and 512 bytes add none.
      tar.append((512 - e.data.size() % 512) % 512, '\0');
    }
  }
  tar.append(1024, '\0');
  return Gzip(tar);
}

namespace archive_detail {
// Zip numbers are little-endian, so 0x1234 is pushed as 0x34 and then 0x12.
inline void Put16(std::string& s, unsigned v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>((v >> 8) & 0xff));
}
inline void Put32(std::string& s, unsigned long v) {
  Put16(s, static_cast<unsigned>(v & 0xffff));
  Put16(s, static_cast<unsigned>((v >> 16) & 0xffff));
}
}  // namespace archive_detail

// A zip with stored (uncompressed) entries; `mode` may carry a file kind (0120777 for a
// link) and is recorded as Unix attributes.
inline std::string Zip(const std::vector<ArchiveEntry>& entries) {
  using namespace archive_detail;
  // `out` collects the local headers with their data. `central` collects the matching directory
  // records and is appended after all entries.
  std::string out, central;
  for (const auto& e : entries) {
    // Stored entries use the CRC of the raw data, and their compressed and plain sizes are the
    // same.
    unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()));
    unsigned long offset = out.size();
    Put32(out, 0x04034b50);
    Put16(out, 20);
    // Flags, method 0 (stored), and a zero time and date.
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, crc);
    Put32(out, e.data.size());
    Put32(out, e.data.size());
    Put16(out, static_cast<unsigned>(e.name.size()));
    Put16(out, 0);
    out += e.name;
    out += e.data;
    unsigned mode = e.mode;
    if ((mode & 0170000) == 0) mode |= 0100000;
    Put32(central, 0x02014b50);
    // A high byte of 3 marks the attributes as Unix, so readers take the mode from the top half of
    // the external attributes.
    Put16(central, (3u << 8) | 20u);
    Put16(central, 20);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, crc);
    Put32(central, e.data.size());
    Put32(central, e.data.size());
    Put16(central, static_cast<unsigned>(e.name.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    // The Unix mode goes in the upper 16 bits, e.g. 0100644 for a plain file.
    Put32(central, static_cast<unsigned long>(mode) << 16);
    Put32(central, offset);
    central += e.name;
  }
  // The end record needs the central directory's start and size. Its entry counts are 16-bit
  // fields.
  unsigned long centralOffset = out.size();
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<unsigned>(entries.size()));
  Put16(out, static_cast<unsigned>(entries.size()));
  Put32(out, central.size());
  Put32(out, centralOffset);
  Put16(out, 0);
  return out;
}

}  // namespace zelvik::testing
