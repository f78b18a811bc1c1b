// Reading the clipboard on Windows through the clipboard API (Unicode text format).
#include <windows.h>

#include <string>

#include "platform/clipboard.h"

namespace zelvik::platform {

namespace {

// Reads the clipboard's Unicode text and returns it as UTF-8. ReadClipboard checks the context and
// the text format first. It opens the clipboard through OpenedClipboard, so every return closes
// it, and it locks the data for toUTF8 and unlocks it afterwards.
std::string toUTF8(const wchar_t* wide) {
  int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  // The measured size counts the terminating null, so an empty text gives 1 and returns an empty
  // string; "hi" gives 3 and a 2-byte result.
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// Closes the clipboard on every way out.
struct OpenedClipboard {
  bool open = OpenClipboard(nullptr) != 0;
  ~OpenedClipboard() {
    if (open) CloseClipboard();
  }
};

}  // namespace

Result<std::string> ReadClipboard(const Context& ctx) {
  if (ctx.Err()) return ctx.Err();
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return Error::New("clipboard: no text", ErrorKind::NotFound);
  OpenedClipboard clipboard;
  if (!clipboard.open) return Error::New("clipboard: cannot open");
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) return Error::New("clipboard: no text", ErrorKind::NotFound);
  auto* wide = static_cast<const wchar_t*>(GlobalLock(data));
  if (wide == nullptr) return Error::New("clipboard: cannot read");
  std::string text = toUTF8(wide);
  GlobalUnlock(data);
  return text;
}

}  // namespace zelvik::platform
