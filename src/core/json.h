// The JSON helper set and the program's one way to turn text into JSON. nlohmann's
// ordered_json keeps members in the order they were added, which matters for files the user
// reads and for request bodies. Neither parsing nor dumping throws, and both treat invalid
// UTF-8 the same way: it is replaced with U+FFFD instead of failing the whole text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zelvik {

using Json = nlohmann::ordered_json;

namespace json {

// Compact text (indent < 0) or indented text; never throws.
std::string Dump(const Json& value, int indent = -1);

// Arrays and objects nested deeper than this are refused by Parse and ParseFirst, so no
// recursive walk over outside JSON (dumping it included) can exhaust a thread's stack.
inline constexpr int kMaxDepth = 512;

// Parses `text`, which must be exactly one JSON value; a syntax error becomes an
// InvalidInput error with the parser's position.
Result<Json> Parse(std::string_view text);

// Parses the first JSON value of `text`; anything after it is ignored (services that append
// a second value or trailing garbage to an answer).
Result<Json> ParseFirst(std::string_view text);

// Member `key` of an object as a string; empty when missing or not a string.
std::string GetString(const Json& object, std::string_view key);

// Member `key` as an integer/boolean, with a fallback when missing or of another type.
long long GetInt(const Json& object, std::string_view key, long long fallback = 0);
bool GetBool(const Json& object, std::string_view key, bool fallback = false);

// Member `key` when present, else null.
const Json& Get(const Json& object, std::string_view key);

}  // namespace json
}  // namespace zelvik
