// UTF-8 <-> UTF-16 through the system converter.
#include <windows.h>

#include "platform/utf16.h"

namespace zelvik::platform {

// Two passes: the call with a null buffer returns the needed byte count, and the second fills a
// string of exactly that size. Passing an explicit length means no terminator is counted or
// written, and a failed count yields an empty string.
std::string WideToUTF8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

// The same two-pass pattern, with the size counted in UTF-16 units instead of bytes.
std::wstring UTF8ToWide(std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
  return out;
}

}  // namespace zelvik::platform
