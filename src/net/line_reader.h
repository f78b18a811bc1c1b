// Splits bytes that arrive in arbitrary pieces into lines, without waiting for the whole
// answer. A line ends at "\n"; a "\r" before it is dropped. Lines longer than the limit
// are an error, so a peer cannot make us buffer without bound — or, for a reader that can
// go on without them, are handed on in pieces as they arrive and never kept whole.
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
  // The pieces of one line longer than the limit, in order, the last with `end` true.
  // Returns false to stop reading.
  using LongLineHandler = std::function<bool(std::string_view piece, bool end)>;

  enum class Status { Continue, Stopped, TooLong };

  explicit LineReader(std::size_t maxLine = kMaxLineBytes) : maxLine_(maxLine) {}

  // Hands every complete line in `bytes` (joined with what came before) to `onLine`.
  Status Feed(std::string_view bytes, const LineHandler& onLine);
  // The same, with lines over the limit handed to `onLong` instead of being an error.
  Status Feed(std::string_view bytes, const LineHandler& onLine, const LongLineHandler& onLong);

  // At the end of the answer: the last line when it had no "\n".
  Status Finish(const LineHandler& onLine);
  Status Finish(const LineHandler& onLine, const LongLineHandler& onLong);

  static Error TooLongError();

 private:
  bool Emit(std::string_view line, const LineHandler& onLine);
  bool EmitLong(std::string_view piece, bool end, const LongLineHandler& onLong);

  std::size_t maxLine_;
  std::string pending_;
  bool inLongLine_ = false;
  // A long line's piece that ended in "\r": whether it belongs to a "\r\n" is known only
  // from the next byte, so it is held back until then.
  bool heldCarriageReturn_ = false;
};

}  // namespace zelvik::net
