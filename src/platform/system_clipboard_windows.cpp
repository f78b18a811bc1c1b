// The clipboard on Windows: reading through the clipboard API (Unicode text format),
// copying through the system's `clip` program.
#include <windows.h>

#include <chrono>
#include <string>

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/system_clipboard.h"
#include "platform/utf16.h"

namespace zelvik::platform {

namespace {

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
  std::string text = WideToUTF8(wide);
  GlobalUnlock(data);
  return text;
}

Result<std::string> CopyToClipboard(const Context& ctx, std::string_view text, const ClipboardCopyOptions&) {
  // clip reads its input in the console's code page unless it starts with a UTF-16LE
  // byte-order mark; with the mark any script survives the trip.
  const std::wstring wide = UTF8ToWide(text);
  std::string input = "\xFF\xFE";
  input.reserve(2 + wide.size() * 2);
  for (wchar_t unit : wide) {
    input += static_cast<char>(unit & 0xFF);
    input += static_cast<char>((unit >> 8) & 0xFF);
  }
  auto [limited, cancel] = Context::WithTimeout(ctx, std::chrono::seconds(5));
  ProcessOptions run;
  run.argv = {"clip"};
  run.stdinText = std::move(input);
  run.outputLimit = 64 << 10;
  auto result = Run(limited, run);
  cancel();
  if (!result.ok()) return Wrap(result.err, "clipboard clip");
  return std::string("clip");
}

}  // namespace zelvik::platform
