/*
 * Decides whether a served model ID matches the requested one by normalising both and letting one
 * extend the other after a separator.
 */
#include "providers/openaicompat/model_id.h"

#include "core/text.h"

namespace zelvik::providers::openaicompat {

namespace {
// For example, "gpt-4o-2024-08-06" extends "gpt-4o", but "gpt-4o" does not extend "gpt-4".
bool IsVariantOf(std::string_view longer, std::string_view base) {
  if (longer.size() <= base.size() || !longer.starts_with(base)) return false;
  char next = longer[base.size()];
  return next == '-' || next == ':' || next == '@';
}
}  // namespace

std::string normalizeModelID(std::string_view id) {
  std::string out = text::ToLower(text::TrimSpace(id));
  for (char& c : out) {
    if (c == '.' || c == '_') c = '-';
  }
  return out;
}

bool equivalentNormalizedIDs(std::string_view requested, std::string_view served) {
  // An empty side counts as a match, so a reply naming no model passes.
  if (requested.empty() || served.empty() || requested == served) return true;
  return IsVariantOf(served, requested) || IsVariantOf(requested, served);
}

bool isModelEquivalent(std::string_view requested, std::string_view served) {
  return equivalentNormalizedIDs(normalizeModelID(requested), normalizeModelID(served));
}

}  // namespace zelvik::providers::openaicompat
