// Removal of terminal controls from text about to be drawn.
#include "ui/style/sanitize.h"

#include "core/text.h"

namespace zelvik::ui {
namespace {

bool Harmless(std::string_view text) {
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\n' && c != '\t') || c >= 0x7f) return false;
  }
  return true;
}

}  // namespace

std::string SanitizeForDisplay(std::string_view text) {
  // Plain ASCII without controls is by far the common case: no copy through the decoder.
  if (Harmless(text)) return std::string(text);
  // Repair first, so that no stray byte can act as an 8-bit C1 control, then remove the
  // escape sequences with the one stripper, then the controls left over.
  const std::string valid = text::StripEscapes(text::ToValidUTF8(text));
  std::string out;
  out.reserve(valid.size());
  std::size_t i = 0;
  while (i < valid.size()) {
    const unsigned char c = static_cast<unsigned char>(valid[i]);
    if (c < 0x80) {
      if ((c >= 0x20 && c != 0x7f) || c == '\n' || c == '\t') out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    int codePoint = 0;
    const int length = text::DecodeRune(valid, i, codePoint);
    // A C1 control alone is dropped; whatever parameters followed it are harmless text
    // once the introducer is gone.
    if (codePoint < 0 || (codePoint >= 0x80 && codePoint <= 0x9f)) {
      i += static_cast<std::size_t>(length);
      continue;
    }
    out.append(valid, i, static_cast<std::size_t>(length));
    i += static_cast<std::size_t>(length);
  }
  return out;
}

}  // namespace zelvik::ui
