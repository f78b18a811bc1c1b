#include "net/line_reader.h"

namespace zelvik::net {

bool LineReader::Emit(std::string_view line, const LineHandler& onLine) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return onLine(line);
}

LineReader::Status LineReader::Feed(std::string_view bytes, const LineHandler& onLine) {
  while (!bytes.empty()) {
    auto newline = bytes.find('\n');
    if (newline == std::string_view::npos) {
      // The limit counts the line with its terminator, as the line has to fit the buffer.
      if (pending_.size() + bytes.size() >= maxLine_) return Status::TooLong;
      pending_.append(bytes);
      return Status::Continue;
    }
    if (pending_.size() + newline + 1 > maxLine_) return Status::TooLong;
    bool more;
    if (pending_.empty()) {
      more = Emit(bytes.substr(0, newline), onLine);  // the common case: no copy
    } else {
      pending_.append(bytes.substr(0, newline));
      more = Emit(pending_, onLine);
      pending_.clear();
    }
    bytes.remove_prefix(newline + 1);
    if (!more) return Status::Stopped;
  }
  return Status::Continue;
}

LineReader::Status LineReader::Finish(const LineHandler& onLine) {
  if (pending_.empty()) return Status::Continue;
  std::string last;
  last.swap(pending_);
  return Emit(last, onLine) ? Status::Continue : Status::Stopped;
}

Error LineReader::TooLongError() { return Error::New("token too long", ErrorKind::InvalidInput); }

}  // namespace zelvik::net
