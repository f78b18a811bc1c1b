// The Markdown renderer on any text at any width from 1 to 300: it never crashes and its
// output holds no escape sequence but its own styling (SGR) and no other control byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text.h"
#include "ui/markdown/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int width = 1 + (data[0] | (data[1] << 8)) % 300;
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string out = zelvik::markdown::Render(text, width);
  for (std::size_t i = 0; i < out.size();) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (c == 0x1b) {
      // Only "ESC [ digits/semicolons m".
      std::size_t j = i + 1;
      if (j >= out.size() || out[j] != '[') std::abort();
      ++j;
      while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) ++j;
      if (j >= out.size() || out[j] != 'm') std::abort();
      i = j + 1;
      continue;
    }
    if ((c < 0x20 && c != '\n') || c == 0x7f) std::abort();
    if (c >= 0x80) {
      int codePoint = 0;
      const int length = zelvik::text::DecodeRune(out, i, codePoint);
      if (codePoint < 0 || (codePoint >= 0x80 && codePoint <= 0x9f)) std::abort();  // invalid or C1
      i += static_cast<std::size_t>(length);
      continue;
    }
    ++i;
  }
  return 0;
}
