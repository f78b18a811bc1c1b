// Removal of terminal controls and disguising formatting characters from text about to be
// drawn.
#include "ui/style/sanitize.h"

#include <utf8proc.h>

#include "core/text.h"

namespace zelvik::ui {
namespace {

bool Harmless(std::string_view text, SanitizeMode mode) {
  const bool keepBreaks = mode == SanitizeMode::Text;
  for (unsigned char c : text) {
    if ((c < 0x20 && !(keepBreaks && (c == '\n' || c == '\t'))) || c >= 0x7f) return false;
  }
  return true;
}

bool IsC1(int cp) { return cp >= 0x80 && cp <= 0x9f; }

// Removed in every mode: they change how the text around them reads without showing.
bool IsDisguise(int cp) {
  return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200B || cp == 0x2060 ||
         cp == 0xFEFF;
}

bool IsJoiner(int cp) { return cp == 0x200C || cp == 0x200D; }

bool IsVariationSelector(int cp) { return (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF); }

// A code point a joiner or a selector can belong to: not a space, a control or a joiner
// (a variation selector can: the joiner of a sequence may follow one).
bool Attachable(int cp) {
  if (cp <= 0x20 || cp == 0x7f || IsC1(cp) || IsJoiner(cp) || IsDisguise(cp)) return false;
  const auto category = utf8proc_category(cp);
  return category != UTF8PROC_CATEGORY_ZS && category != UTF8PROC_CATEGORY_ZL && category != UTF8PROC_CATEGORY_ZP &&
         category != UTF8PROC_CATEGORY_CC;
}

}  // namespace

std::string SanitizeForDisplay(std::string_view text, SanitizeMode mode) {
  // Plain ASCII without controls is by far the common case: no copy through the decoder.
  if (Harmless(text, mode)) return std::string(text);
  const bool name = mode == SanitizeMode::Name;
  // Repair first, so that no stray byte can act as an 8-bit C1 control, then remove the
  // escape sequences with the one stripper, then the controls and disguises left over.
  const std::string valid = text::StripEscapes(text::ToValidUTF8(text));
  std::string out;
  out.reserve(valid.size());
  int previous = -1;  // the last code point kept
  auto keep = [&](int cp, std::size_t at, std::size_t length) {
    out.append(valid, at, length);
    previous = cp;
  };
  std::size_t i = 0;
  while (i < valid.size()) {
    int cp = 0;
    const std::size_t length = static_cast<std::size_t>(text::DecodeRune(valid, i, cp));
    const std::size_t at = i;
    i += length;
    if (cp == '\n' || cp == '\t') {
      if (name) {
        out.push_back(' ');
        previous = ' ';
      } else {
        keep(cp, at, length);
      }
      continue;
    }
    // A C1 control alone is dropped; whatever parameters followed it are harmless text
    // once the introducer is gone.
    if (cp < 0x20 || cp == 0x7f || IsC1(cp) || IsDisguise(cp)) continue;
    if (IsVariationSelector(cp)) {
      if (!name && Attachable(previous)) keep(cp, at, length);
      continue;
    }
    if (IsJoiner(cp)) {
      int next = -1;
      if (i < valid.size()) text::DecodeRune(valid, i, next);
      if (!name && Attachable(previous) && Attachable(next)) keep(cp, at, length);
      continue;
    }
    keep(cp, at, length);
  }
  return out;
}

}  // namespace zelvik::ui
