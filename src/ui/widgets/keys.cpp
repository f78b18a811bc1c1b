// Key matching and code-point helpers for the editing widgets.
#include "ui/widgets/keys.h"

#include <algorithm>

#include "core/text.h"
#include "ui/style/width.h"

namespace zelvik::ui {

bool Matches(const KeyMsg& key, const KeyBinding& binding) {
  return std::find(binding.begin(), binding.end(), key.name) != binding.end();
}

std::u32string ToRunes(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    int cp;
    i += static_cast<std::size_t>(text::DecodeRune(text, i, cp));
    out.push_back(cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp));
  }
  return out;
}

std::string FromRunes(std::u32string_view runes) {
  std::string out;
  for (char32_t r : runes) text::AppendRune(out, static_cast<int>(r));
  return out;
}

// Both go through the library's one width measure, so editors and layout agree.
int RuneWidth(char32_t rune) {
  std::string one;
  text::AppendRune(one, static_cast<int>(rune));
  return StringWidth(one);
}

int RunesWidth(std::u32string_view runes) { return StringWidth(FromRunes(runes)); }

std::u32string SanitizeInput(std::string_view text, bool keepNewlines) {
  std::u32string in = ToRunes(text), out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t r = in[i];
    if (r == U'\r') {
      if (i + 1 < in.size() && in[i + 1] == U'\n') continue;  // CR LF: the LF follows
      r = U'\n';
    }
    if (r == U'\n') {
      out.push_back(keepNewlines ? U'\n' : U' ');
    } else if (r == U'\t') {
      out.append(U"    ");
    } else if (r >= 0x20 && !(r >= 0x7f && r < 0xa0)) {
      out.push_back(r);
    }
  }
  return out;
}

}  // namespace zelvik::ui
