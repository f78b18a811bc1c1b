#include "core/json.h"

#include <sstream>

#include "core/text.h"

namespace zelvik::json {

namespace {
const Json kNull;
}

std::string Dump(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

Result<Json> Parse(std::string_view text) {
  // The parser rejects invalid UTF-8 inside strings; a service or a hand-edited file may
  // hold some, so it is repaired (scanning only when needed) rather than losing the text.
  std::string repaired;
  if (!text::ValidUTF8(text)) {
    repaired = text::ToValidUTF8(text);
    text = repaired;
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const std::exception& e) {
    return Error::New(e.what(), ErrorKind::InvalidInput);
  }
}

Result<Json> ParseFirst(std::string_view text) {
  std::string repaired;
  if (!text::ValidUTF8(text)) {
    repaired = text::ToValidUTF8(text);
    text = repaired;
  }
  try {
    // The stream form of the parser stops after one value instead of demanding the end.
    std::istringstream in{std::string(text)};
    Json value;
    in >> value;
    return value;
  } catch (const std::exception& e) {
    return Error::New(e.what(), ErrorKind::InvalidInput);
  }
}

const Json& Get(const Json& object, std::string_view key) {
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

std::string GetString(const Json& object, std::string_view key) {
  const auto& v = Get(object, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

long long GetInt(const Json& object, std::string_view key, long long fallback) {
  const auto& v = Get(object, key);
  if (v.is_number_integer() || v.is_number_unsigned()) return v.get<long long>();
  if (v.is_number_float()) return static_cast<long long>(v.get<double>());
  return fallback;
}

bool GetBool(const Json& object, std::string_view key, bool fallback) {
  const auto& v = Get(object, key);
  return v.is_boolean() ? v.get<bool>() : fallback;
}

}  // namespace zelvik::json
