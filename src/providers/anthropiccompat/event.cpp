/*
 * Decodes one stream payload into a streamEvent and rejects any payload whose known fields have
 * the wrong JSON type.
 */
#include "providers/anthropiccompat/event.h"

#include "core/json.h"

namespace zelvik::providers::anthropiccompat {

namespace {

bool StringOrAbsent(const Json& object, const char* key, std::string& out) {
  const Json& v = json::Get(object, key);
  // A null from json::Get counts as absent and leaves `out` unchanged, so absent fields keep
  // whatever the caller put in the event.
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

}  // namespace

bool DecodeEvent(std::string_view payload, streamEvent& event) {
  auto parsed = json::Parse(payload);
  if (!parsed.ok() || !parsed.value().is_object()) return false;
  const Json& v = parsed.value();
  if (!StringOrAbsent(v, "type", event.type)) return false;
  const Json& index = json::Get(v, "index");
  // The index is only type-checked; its value is not kept.
  if (!index.is_null() && !index.is_number_integer() && !index.is_number_unsigned()) return false;
  const Json& delta = json::Get(v, "delta");
  if (!delta.is_null()) {
    if (!delta.is_object()) return false;
    if (!StringOrAbsent(delta, "type", event.deltaType) || !StringOrAbsent(delta, "text", event.deltaText))
      return false;
  }
  const Json& error = json::Get(v, "error");
  if (!error.is_null()) {
    if (!error.is_object()) return false;
    std::string ignoredType;
    if (!StringOrAbsent(error, "type", ignoredType) || !StringOrAbsent(error, "message", event.errorMessage)) {
      return false;
    }
    // hasError is set whenever an error object is present, even one with no message.
    event.hasError = true;
  }
  return true;
}

}  // namespace zelvik::providers::anthropiccompat
