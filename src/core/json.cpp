#include "core/json.h"

#include <sstream>

#include "core/text.h"

namespace zelvik::json {

namespace {
const Json kNull;

// The depth of the deepest array or object in `text` (outside strings). Parsing itself is
// not recursive, but dumping, destroying and every walk over the result are: a document
// nested deeper than any real one is refused before it is built.
// With `firstOnly` the scan ends with the first complete array or object.
bool NestedTooDeep(std::string_view text, bool firstOnly) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      if (--depth == 0 && firstOnly) return false;
    }
  }
  return false;
}

Error TooDeepError() {
  return Error::New("json nested deeper than " + std::to_string(kMaxDepth) + " levels", ErrorKind::InvalidInput);
}

}  // namespace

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
  if (NestedTooDeep(text, false)) return TooDeepError();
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
  if (NestedTooDeep(text, true)) return TooDeepError();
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
  if (v.is_number_float()) {
    // Converting a double beyond the range of long long (or NaN) is undefined.
    const double d = v.get<double>();
    if (!(d > -9.2e18 && d < 9.2e18)) return fallback;
    return static_cast<long long>(d);
  }
  return fallback;
}

bool GetBool(const Json& object, std::string_view key, bool fallback) {
  const auto& v = Get(object, key);
  return v.is_boolean() ? v.get<bool>() : fallback;
}

}  // namespace zelvik::json
