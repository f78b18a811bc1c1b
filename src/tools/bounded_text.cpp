// Cutting tool results to their limits without breaking characters.
#include "tools/bounded_text.h"

#include "core/text.h"

namespace zelvik::tools {

std::string CutWithNote(std::string_view s, std::size_t maxBytes, std::string_view note) {
  std::string valid = text::ToValidUTF8(s);
  if (valid.size() <= maxBytes) return valid;
  std::string out(text::CutBytesOnBoundary(valid, maxBytes));
  out += note;
  return out;
}

}  // namespace zelvik::tools
