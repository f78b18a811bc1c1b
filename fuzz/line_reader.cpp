// The event-stream line reader on any bytes cut into any pieces: the lines it hands on,
// joined again, are the input with each "\r\n" read as "\n" (and a "\r" ending the input
// dropped), and none is longer than the limit. With a handler for long lines (chosen by a
// bit of the first byte) the same holds with the long lines' pieces joined in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/line_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t maxLine = 1 + data[0] % 64;
  const bool passLong = (data[0] & 0x80) != 0;
  const std::size_t piece = 1 + data[1] % 16;
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  zelvik::net::LineReader reader(maxLine);
  std::string joined;
  auto onLine = [&](std::string_view line) {
    if (line.size() > maxLine) std::abort();
    joined.append(line);
    joined.push_back('\n');
    return true;
  };
  bool inLong = false;
  zelvik::net::LineReader::LongLineHandler onLong;
  if (passLong) {
    onLong = [&](std::string_view bytes, bool end) {
      inLong = !end;
      joined.append(bytes);
      if (end) joined.push_back('\n');
      return true;
    };
  }
  for (std::size_t at = 0; at < input.size(); at += piece) {
    if (reader.Feed(input.substr(at, piece), onLine, onLong) == zelvik::net::LineReader::Status::TooLong) {
      if (passLong) std::abort();  // with a handler no line is an error
      return 0;
    }
  }
  if (reader.Finish(onLine, onLong) == zelvik::net::LineReader::Status::TooLong) return 0;
  if (inLong) std::abort();  // the end of the input ends a long line too
  std::string expected;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
    expected.push_back(input[i]);
  }
  if (!expected.empty() && expected.back() != '\n') {
    // A last line without its "\n" still loses a "\r" at its end.
    if (expected.back() == '\r') expected.pop_back();
    expected.push_back('\n');
  }
  if (joined != expected) std::abort();
  return 0;
}
