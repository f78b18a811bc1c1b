// Dust's agent event stream decoded from any bytes. Three properties: the envelope scanner
// (which reads the id and type of an event too long to keep) agrees with the JSON decoder
// on every text the decoder accepts; the events of a stream do not depend on the pieces
// its bytes arrive in; and an event is skipped only when it is longer than the limit,
// never when it fits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "providers/dust/event_decoder.h"

namespace dust = zelvik::providers::dust;

namespace {

std::vector<dust::DustEvent> Decode(std::string_view input, std::size_t limit, std::size_t piece) {
  dust::EventDecoder decoder(limit, limit * 4);
  std::vector<dust::DustEvent> events;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    if (!decoder.Feed(input.substr(at, piece), [&](dust::DustEvent event) {
          events.push_back(std::move(event));
          return true;
        })) {
      break;
    }
  }
  return events;
}

bool Same(const std::vector<dust::DustEvent>& a, const std::vector<dust::DustEvent>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].type != b[i].type || a[i].skipped != b[i].skipped || a[i].bytes != b[i].bytes ||
        a[i].data != b[i].data) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t limit = 1 + data[0] % 200;
  const std::size_t piece = 1 + data[1] % 32;
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);

  // The whole input as one envelope.
  dust::EnvelopeScanner scanner;
  for (std::size_t at = 0; at < input.size(); at += piece) scanner.Feed(input.substr(at, piece));
  // (The JSON reader takes a NUL byte for the end of its input, so it is compared on texts
  // without one.)
  auto parsed = zelvik::json::Parse(input);
  if (parsed.ok() && input.find('\0') == std::string_view::npos) {
    std::string id, type;
    if (parsed.value.is_object()) {
      id = zelvik::json::GetString(parsed.value, "eventId");
      const auto& inner = zelvik::json::Get(parsed.value, "data");
      if (inner.is_object()) type = zelvik::json::GetString(inner, "type");
    }
    if (scanner.EventID() != id || scanner.Type() != type) std::abort();
  }

  // The input as a stream.
  const auto whole = Decode(input, limit, input.size() + 1);
  const auto pieces = Decode(input, limit, piece);
  if (!Same(whole, pieces)) std::abort();
  for (const auto& event : whole) {
    if (event.skipped != (event.bytes > limit)) std::abort();
    if (event.skipped && !event.data.is_null()) std::abort();
  }
  return 0;
}
