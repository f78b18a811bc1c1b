// Copying one answer to the system clipboard (/copy), and the side-panel texts of the
// outcome.
#pragma once

#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "platform/system_clipboard.h"

namespace zelvik::screens::chat {

// Puts `text` on the clipboard; the number of characters (code points) copied.
Result<int> CopyText(const Context& ctx, std::string_view text, const platform::ClipboardCopyOptions& options = {});

// "✓ Copied %d chars to clipboard" and "✗ Clipboard: " + the error.
std::string ClipboardDoneText(int chars);
std::string ClipboardErrText(const Error& err);

}  // namespace zelvik::screens::chat
