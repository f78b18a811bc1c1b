// Reading Dust's agent-message event stream: the event-stream lines of one connection into
// events, each event's envelope ({"eventId", "data": {"type", ...}}) into its id, type and
// data. Events are read whole up to a limit; a longer one is not kept: its id and type are
// read while its bytes go by, so the stream can go on after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "net/line_reader.h"

namespace zelvik::providers::dust {

// Finds the event id and the event type in the JSON text of one envelope as it arrives in
// pieces, keeping nothing else: `eventId` of the top-level object and `type` of its `data`
// object, as a JSON reader would see them (escapes decoded, the last of repeated members).
// On text that is not valid JSON the result is whatever those members looked like.
class EnvelopeScanner {
 public:
  void Feed(std::string_view bytes);
  std::string EventID() const;
  std::string Type() const;

 private:
  enum class Key : std::uint8_t { None, EventID, Data, Type, Other };
  void openContainer(char c);
  void closeContainer();
  void beginValue(char c);
  void beginString();
  void endString();
  void appendCodePoint(std::uint32_t cp);
  void escaped(char c);

  long long depth_ = 0;
  bool topIsObject_ = false;   // the container at depth 1 is an object
  bool dataIsObject_ = false;  // the container at depth 2 is the object under "data"
  bool expectKey1_ = false, expectKey2_ = false;
  Key key1_ = Key::None, key2_ = Key::None;

  bool inString_ = false;
  bool capturing_ = false;  // this string is a key or a value that matters
  bool afterBackslash_ = false;
  int hexLeft_ = 0;
  std::uint32_t hex_ = 0;
  std::uint32_t highSurrogate_ = 0;
  bool overflow_ = false;
  std::string text_;

  std::string eventID_;
  std::string type_;
};

// One event of the stream.
struct DustEvent {
  std::string id;         // `eventId`; empty when absent
  std::string type;       // `data.type`; empty when absent
  Json data;              // the `data` object; null when skipped or not an object
  std::size_t bytes = 0;  // the size of the event's data text
  bool skipped = false;   // longer than the limit: only `id` and `type` are known
};

// The events of one connection, from its bytes as they arrive. A new connection gets a new
// decoder: an event cut off by the end of a connection is dropped, as an event-stream
// reader does, and asked for again from the last id.
class EventDecoder {
 public:
  // Returns false to stop reading.
  using Handler = std::function<bool(DustEvent event)>;

  // Events up to `maxEventBytes` are read whole; longer ones are skipped, up to
  // `maxSkippedBytes`: an event longer still is no event but a stream that never ends.
  EventDecoder(std::size_t maxEventBytes, std::size_t maxSkippedBytes);

  // False when the handler asked to stop, or an event passed `maxSkippedBytes`.
  bool Feed(std::string_view bytes, const Handler& onEvent);
  // An event passed `maxSkippedBytes`.
  bool Overflowed() const { return overflowed_; }

 private:
  bool onLine(std::string_view line, const Handler& onEvent);
  bool onLongPiece(std::string_view piece, bool end, const Handler& onEvent);
  bool appendData(std::string_view value);
  bool skip(std::string_view bytes);
  void startSkipping();
  bool dispatch(const Handler& onEvent);

  std::size_t maxEventBytes_;
  std::size_t maxSkippedBytes_;
  bool overflowed_ = false;
  net::LineReader lines_;
  std::string data_;
  bool hasData_ = false;
  bool skipping_ = false;
  bool longLineStarted_ = false;
  bool longLineIsData_ = false;
  std::size_t skippedBytes_ = 0;
  EnvelopeScanner scanner_;
};

}  // namespace zelvik::providers::dust
