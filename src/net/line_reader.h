// Splits bytes that arrive in arbitrary pieces into lines, without waiting for the whole
// answer. A line ends at "\n"; a "\r" before it is dropped. Lines longer than the limit
// are an error, so a peer cannot make us buffer without bound.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zelvik::net {

inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

class LineReader {
 public:
  // Returns false to stop reading.
  using LineHandler = std::function<bool(std::string_view line)>;

  enum class Status { Continue, Stopped, TooLong };

  explicit LineReader(std::size_t maxLine = kMaxLineBytes) : maxLine_(maxLine) {}

  // Hands every complete line in `bytes` (joined with what came before) to `onLine`.
  Status Feed(std::string_view bytes, const LineHandler& onLine);

  // At the end of the answer: the last line when it had no "\n".
  Status Finish(const LineHandler& onLine);

  static Error TooLongError();

 private:
  bool Emit(std::string_view line, const LineHandler& onLine);

  std::size_t maxLine_;
  std::string pending_;
};

}  // namespace zelvik::net
