/*
 * Feed scans each chunk for "\n" and joins the start of a line with bytes kept in pending_ from
 * earlier chunks, and Finish flushes a last line that had no "\n". Once a line passes maxLine_,
 * the reader switches to inLongLine_. It then streams the rest of that line to the long-line
 * handler until its "\n", without keeping a copy.
 */
#include "net/line_reader.h"

namespace zelvik::net {

bool LineReader::Emit(std::string_view line, const LineHandler& onLine) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return onLine(line);
}

// A "\r" held from the previous piece is put back before this piece is judged. For example, pieces
// "ab\r" then "" with end true give "ab" then "", because the held "\r" was part of "\r\n". Pieces
// "ab\r" then "x" give "ab" then "\rx".
bool LineReader::EmitLong(std::string_view piece, bool end, const LongLineHandler& onLong) {
  std::string joined;
  if (heldCarriageReturn_) {
    joined.reserve(piece.size() + 1);
    joined.push_back('\r');
    joined.append(piece);
    piece = joined;
    heldCarriageReturn_ = false;
  }
  if (end) {
    inLongLine_ = false;
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
  } else if (!piece.empty() && piece.back() == '\r') {
    piece.remove_suffix(1);
    heldCarriageReturn_ = true;
  }
  return onLong(piece, end);
}

LineReader::Status LineReader::Feed(std::string_view bytes, const LineHandler& onLine) {
  return Feed(bytes, onLine, nullptr);
}

LineReader::Status LineReader::Feed(std::string_view bytes, const LineHandler& onLine, const LongLineHandler& onLong) {
  while (!bytes.empty()) {
    auto newline = bytes.find('\n');
    const bool ends = newline != std::string_view::npos;
    if (inLongLine_) {
      std::string_view piece = ends ? bytes.substr(0, newline) : bytes;
      bytes.remove_prefix(ends ? newline + 1 : bytes.size());
      if (!EmitLong(piece, ends, onLong)) return Status::Stopped;
      continue;
    }
    // The limit counts the line with its terminator, as the line has to fit the buffer.
    const bool tooLong = ends ? pending_.size() + newline + 1 > maxLine_ : pending_.size() + bytes.size() >= maxLine_;
    // With maxLine_ 10 and 4 bytes pending, "abcde\n" fits (4 + 5 + 1 = 10). "abcdef" without a
    // newline is already too long (4 + 6 = 10), since its terminator would need an eleventh byte.
    if (tooLong) {
      // The two-argument Feed and Finish pass nullptr, so for them an over-long line means TooLong
      // and none of the line is emitted.
      if (!onLong) return Status::TooLong;
      // What was kept of the line goes first, with as much of the line as has arrived.
      std::string first;
      first.swap(pending_);
      first.append(ends ? bytes.substr(0, newline) : bytes);
      bytes.remove_prefix(ends ? newline + 1 : bytes.size());
      inLongLine_ = true;
      if (!EmitLong(first, ends, onLong)) return Status::Stopped;
      continue;
    }
    if (!ends) {
      // With no newline yet, the partial line waits for the next Feed or for Finish.
      pending_.append(bytes);
      return Status::Continue;
    }
    bool more;
    if (pending_.empty()) {
      more = Emit(bytes.substr(0, newline), onLine);  // the common case: no copy
    } else {
      pending_.append(bytes.substr(0, newline));
      more = Emit(pending_, onLine);
      // Cleared only after the handler returns, so the view it received stays valid during the
      // call.
      pending_.clear();
    }
    bytes.remove_prefix(newline + 1);
    if (!more) return Status::Stopped;
  }
  return Status::Continue;
}

LineReader::Status LineReader::Finish(const LineHandler& onLine) { return Finish(onLine, nullptr); }

LineReader::Status LineReader::Finish(const LineHandler& onLine, const LongLineHandler& onLong) {
  if (inLongLine_) {
    heldCarriageReturn_ = false;  // a "\r" ending the input is dropped, as for other lines
    // Closes the long line with an empty last piece, so the handler still gets one call with end
    // true.
    return EmitLong({}, true, onLong) ? Status::Continue : Status::Stopped;
  }
  if (pending_.empty()) return Status::Continue;
  std::string last;
  last.swap(pending_);
  return Emit(last, onLine) ? Status::Continue : Status::Stopped;
}

Error LineReader::TooLongError() { return Error::New("token too long", ErrorKind::InvalidInput); }

}  // namespace zelvik::net
