// The program's JSON documents from any text: the one parser (with its depth bound and
// UTF-8 repair), dumping the result back, and the decoders of sessions, stored messages
// and the custom services file. None may crash; a decoded document dumps to JSON that
// parses again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.h"
#include "store/services/config.h"
#include "store/sessions/message_json.h"
#include "store/sessions/session.h"

using zelvik::Json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zelvik::json::ParseFirst(text);
  auto parsed = zelvik::json::Parse(text);
  if (!parsed.ok()) return 0;
  const std::string dumped = zelvik::json::Dump(parsed.value, 2);
  if (!zelvik::json::Parse(dumped).ok()) std::abort();
  zelvik::store::services::ConfigFromJson(parsed.value);
  zelvik::store::sessions::SessionFromJson(Json(parsed.value));
  zelvik::store::sessions::MessageFromJson(Json(parsed.value));
  return 0;
}
