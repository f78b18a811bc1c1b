// Whether the model a service answered with is the model that was asked for. Services
// report dated or tagged variants ("gpt-4o-2024-08-06" for "gpt-4o"), which count as the
// same model; anything else means the service silently substituted another one.
#pragma once

#include <string>
#include <string_view>

namespace zelvik::providers::openaicompat {

// Trimmed, lower case, with "." and "_" spelled "-".
std::string normalizeModelID(std::string_view id);

// Equal after normalising, either empty, or one is the other followed by "-", ":" or "@".
bool isModelEquivalent(std::string_view requested, std::string_view served);

// The comparison itself, on identifiers already normalised by the caller's own rules.
bool equivalentNormalizedIDs(std::string_view requested, std::string_view served);

}  // namespace zelvik::providers::openaicompat
