/*
 * Turns the bytes of one event-stream connection into DustEvent values. EventDecoder splits the
 * bytes into lines through a LineReader and gathers each event's data lines. At the blank line
 * that ends the event, it parses the joined text as JSON and passes the event to the caller's
 * handler. Once an event's data would pass maxEventBytes, its bytes are no longer kept. They go
 * instead to an EnvelopeScanner, a streaming JSON reader that remembers only the top-level eventId
 * and data.type, so the skipped event can still be reported. Skipped bytes are bounded by
 * maxSkippedBytes, past which reading stops.
 */
#include "providers/dust/event_decoder.h"

#include "core/text.h"

namespace zelvik::providers::dust {

namespace {

// Ids and types are short; a longer one is no id or type worth resuming from.
constexpr std::size_t kMaxCaptured = 1024;
// Room on a line for its field name ("data: ") and terminator beside the event itself.
constexpr std::size_t kFieldRoom = 16;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Field {
  std::string_view name;
  std::string_view value;
};

// "name: value" of an event-stream line: one space after the colon belongs to the syntax,
// and a line without a colon is a name with an empty value.
Field splitField(std::string_view line) {
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return {line, {}};
  std::string_view value = line.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  return {line.substr(0, colon), value};
}

}  // namespace

void EnvelopeScanner::Feed(std::string_view bytes) {
  for (char c : bytes) {
    if (inString_) {
      if (hexLeft_ > 0) {
        // Text that is not JSON gives no useful answer, only a harmless one.
        hex_ = hex_ * 16 + static_cast<std::uint32_t>(std::max(hexValue(c), 0));
        if (--hexLeft_ == 0) {
          if (hex_ >= 0xD800 && hex_ <= 0xDBFF) {
            highSurrogate_ = hex_;
          } else if (hex_ >= 0xDC00 && hex_ <= 0xDFFF) {
            appendCodePoint(highSurrogate_ != 0 ? 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (hex_ - 0xDC00)
                                                : 0xFFFD);
            highSurrogate_ = 0;
          } else {
            highSurrogate_ = 0;
            appendCodePoint(hex_);
          }
        }
      } else if (afterBackslash_) {
        afterBackslash_ = false;
        escaped(c);
      } else if (c == '\\') {
        afterBackslash_ = true;
      } else if (c == '"') {
        inString_ = false;
        endString();
      } else if (capturing_) {
        highSurrogate_ = 0;
        // Past kMaxCaptured bytes the string is only marked overflowed, and endString later
        // discards it, so one huge value costs at most 1024 bytes.
        if (text_.size() < kMaxCaptured) {
          text_.push_back(c);
        } else {
          overflow_ = true;
        }
      }
      continue;
    }
    switch (c) {
      case '"':
        beginString();
        break;
      case '{':
      case '[':
        openContainer(c);
        break;
      case '}':
      case ']':
        closeContainer();
        break;
      case ':':
        if (depth_ == 1) expectKey1_ = false;
        if (depth_ == 2) expectKey2_ = false;
        break;
      case ',':
        // A comma in the top object or the data object starts a new member. Commas in arrays or
        // deeper containers change nothing here.
        if (depth_ == 1 && topIsObject_) {
          expectKey1_ = true;
          key1_ = Key::None;
        }
        if (depth_ == 2 && dataIsObject_) {
          expectKey2_ = true;
          key2_ = Key::None;
        }
        break;
      default:
        // White space, and numbers and literals: a member that is not a string keeps the
        // value cleared when its name was read.
        break;
    }
  }
}

// Only depths 1 and 2 are tracked; deeper containers just move depth_. The depth-2 object is the
// data object only as the value of a top-level "data" member, so data sent as a string or array is
// never searched for a type.
void EnvelopeScanner::openContainer(char c) {
  ++depth_;
  if (depth_ == 1) {
    topIsObject_ = c == '{';
    expectKey1_ = topIsObject_;
    key1_ = Key::None;
  } else if (depth_ == 2) {
    dataIsObject_ = topIsObject_ && key1_ == Key::Data && c == '{';
    expectKey2_ = dataIsObject_;
    key2_ = Key::None;
  }
}

void EnvelopeScanner::closeContainer() {
  if (depth_ == 2) dataIsObject_ = false;
  if (depth_ > 0) --depth_;
}

void EnvelopeScanner::beginString() {
  inString_ = true;
  afterBackslash_ = false;
  hexLeft_ = 0;
  highSurrogate_ = 0;
  overflow_ = false;
  text_.clear();
  // Captures the keys of the two tracked objects and only the values of eventId and type. Every
  // other string is scanned for its end and nothing more.
  if (depth_ == 1 && topIsObject_) {
    capturing_ = expectKey1_ || key1_ == Key::EventID;
  } else if (depth_ == 2 && dataIsObject_) {
    capturing_ = expectKey2_ || key2_ == Key::Type;
  } else {
    capturing_ = false;
  }
}

void EnvelopeScanner::endString() {
  if (!capturing_) return;
  capturing_ = false;
  // An overflowed string counts as an empty value and, as a key, as no key of interest.
  const std::string value = overflow_ ? std::string() : std::move(text_);
  if (depth_ == 1) {
    if (expectKey1_) {
      key1_ = overflow_ ? Key::Other : value == "eventId" ? Key::EventID : value == "data" ? Key::Data : Key::Other;
      // A repeated member replaces the earlier one, whatever it turns out to be.
      if (key1_ == Key::EventID) eventID_.clear();
      if (key1_ == Key::Data) type_.clear();
    } else if (key1_ == Key::EventID) {
      eventID_ = value;
    }
  } else if (depth_ == 2) {
    if (expectKey2_) {
      key2_ = !overflow_ && value == "type" ? Key::Type : Key::Other;
      if (key2_ == Key::Type) type_.clear();
    } else if (key2_ == Key::Type) {
      type_ = value;
    }
  }
}

void EnvelopeScanner::escaped(char c) {
  switch (c) {
    case 'b':
      appendCodePoint('\b');
      break;
    case 'f':
      appendCodePoint('\f');
      break;
    case 'n':
      appendCodePoint('\n');
      break;
    case 'r':
      appendCodePoint('\r');
      break;
    case 't':
      appendCodePoint('\t');
      break;
    case 'u':
      hexLeft_ = 4;
      hex_ = 0;
      return;  // a pending high surrogate waits for its low half
    default:
      appendCodePoint(static_cast<unsigned char>(c));  // '"', '\\', '/'
      break;
  }
}

// Encodes the code point as UTF-8 in 1 to 4 bytes by range, e.g. U+00E9 gives 0xC3 0xA9. A code
// point that would take the text past kMaxCaptured marks overflow rather than being cut partway.
void EnvelopeScanner::appendCodePoint(std::uint32_t cp) {
  if (!capturing_) return;
  highSurrogate_ = cp >= 0xD800 && cp <= 0xDBFF ? cp : 0;
  std::string encoded;
  if (cp < 0x80) {
    encoded.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    encoded.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    encoded.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    encoded.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    encoded.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    encoded.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    encoded.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    encoded.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    encoded.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    encoded.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  if (text_.size() + encoded.size() > kMaxCaptured) {
    overflow_ = true;
    return;
  }
  text_ += encoded;
}

// Captured bytes are kept as received, so they pass through text::ToValidUTF8 when read out.
std::string EnvelopeScanner::EventID() const { return text::ToValidUTF8(eventID_); }
std::string EnvelopeScanner::Type() const { return text::ToValidUTF8(type_); }

// Lines may be kFieldRoom bytes longer than an event, so a full-size data line with its prefix
// still arrives as one line.
EventDecoder::EventDecoder(std::size_t maxEventBytes, std::size_t maxSkippedBytes)
    : maxEventBytes_(maxEventBytes), maxSkippedBytes_(maxSkippedBytes), lines_(maxEventBytes + kFieldRoom) {}

bool EventDecoder::Feed(std::string_view bytes, const Handler& onEvent) {
  const auto status = lines_.Feed(
      bytes, [&](std::string_view line) { return onLine(line, onEvent); },
      [&](std::string_view piece, bool end) { return onLongPiece(piece, end, onEvent); });
  return status == net::LineReader::Status::Continue;
}

bool EventDecoder::onLine(std::string_view line, const Handler& onEvent) {
  if (line.empty()) return dispatch(onEvent);
  if (line.front() == ':') return true;  // a comment (keep-alive)
  const Field field = splitField(line);
  // "event", "id" and "retry" say nothing the envelope does not.
  return field.name != "data" || appendData(field.value);
}

// Pieces of an overlong line arrive with end set on the last. Only data lines count, and such a
// line alone passes maxEventBytes, so the event switches to skipping. Every piece then goes to the
// scanner, joined to earlier data by "\n" as in appendData. Pieces of other fields are dropped.
bool EventDecoder::onLongPiece(std::string_view piece, bool end, const Handler&) {
  if (!longLineStarted_) {
    longLineStarted_ = true;
    // The field name is in the first piece: it holds at least the limit's worth of the line.
    const Field field = splitField(piece);
    longLineIsData_ = field.name == "data";
    if (longLineIsData_) {
      if (!skipping_) startSkipping();
      if (hasData_ && !skip("\n")) return false;
      hasData_ = true;
      if (!skip(field.value)) return false;
    }
  } else if (longLineIsData_) {
    if (!skip(piece)) return false;
  }
  if (end) longLineStarted_ = false;
  return true;
}

// Counts every byte fed to the scanner, joining newlines included. Once one event's count passes
// maxSkippedBytes, the decoder records overflow and returns false, which makes Feed return false.
bool EventDecoder::skip(std::string_view bytes) {
  scanner_.Feed(bytes);
  skippedBytes_ += bytes.size();
  if (skippedBytes_ <= maxSkippedBytes_) return true;
  overflowed_ = true;
  return false;
}

// Data lines of one event join with "\n". For example, with maxEventBytes 10, 8 bytes held and a
// 2-byte value, 8 + 1 + 2 = 11 > 10 starts skipping. The skipped count then goes 8, 9, 11.
bool EventDecoder::appendData(std::string_view value) {
  const bool joined = hasData_;
  hasData_ = true;
  if (!skipping_ && data_.size() + (joined ? 1 : 0) + value.size() > maxEventBytes_) startSkipping();
  if (skipping_) return (!joined || skip("\n")) && skip(value);
  if (joined) data_.push_back('\n');
  data_.append(value);
  return true;
}

// Replays the kept bytes into a fresh scanner so an id and type seen early are not lost. The swap
// frees data_'s buffer, not only its contents.
void EventDecoder::startSkipping() {
  skipping_ = true;
  scanner_ = EnvelopeScanner();
  scanner_.Feed(data_);
  skippedBytes_ = data_.size();
  std::string().swap(data_);
}

// State is reset before the handler runs, so the next event starts clean whatever the handler
// returns. An event with no data lines yields nothing. Text that is not a JSON object is dropped
// while reading goes on.
bool EventDecoder::dispatch(const Handler& onEvent) {
  if (!hasData_) return true;
  DustEvent event;
  if (skipping_) {
    event.id = scanner_.EventID();
    event.type = scanner_.Type();
    event.bytes = skippedBytes_;
    event.skipped = true;
  }
  std::string text;
  text.swap(data_);
  const bool skipped = skipping_;
  hasData_ = false;
  skipping_ = false;
  skippedBytes_ = 0;
  scanner_ = EnvelopeScanner();
  if (skipped) return onEvent(std::move(event));

  // The service ends a connection with "done"; only the event types say whether the
  // answer is complete.
  if (text == "done") return true;
  auto parsed = json::Parse(text);
  if (!parsed.ok() || !parsed.value.is_object()) return true;
  event.bytes = text.size();
  event.id = json::GetString(parsed.value, "eventId");
  auto data = parsed.value.find("data");
  if (data != parsed.value.end() && data->is_object()) {
    event.data = std::move(*data);
    event.type = json::GetString(event.data, "type");
  }
  return onEvent(std::move(event));
}

}  // namespace zelvik::providers::dust
