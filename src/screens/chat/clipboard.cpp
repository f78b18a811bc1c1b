// Clipboard copy for the chat screen.
#include "screens/chat/clipboard.h"

#include "core/text.h"

namespace zelvik::screens::chat {

// On success, returns the number of code points copied, not bytes; a platform error is passed
// through unchanged.
Result<int> CopyText(const Context& ctx, std::string_view text, const platform::ClipboardCopyOptions& options) {
  auto copied = platform::CopyToClipboard(ctx, text, options);
  if (!copied.ok()) return copied.error();
  return static_cast<int>(text::CodePointCount(text));
}

// Takes the count that CopyText returned.
std::string ClipboardDoneText(int chars) { return "✓ Copied " + std::to_string(chars) + " chars to clipboard"; }

std::string ClipboardErrText(const Error& err) { return "✗ Clipboard: " + err.Message(); }

}  // namespace zelvik::screens::chat
