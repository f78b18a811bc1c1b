// The system clipboard as text. Reading goes through the desktop's own clipboard tools
// on Linux (wl-paste, xclip, xsel) and through the clipboard API on Windows.
#pragma once

#include <string>

#include "core/context.h"
#include "core/error.h"

namespace zelvik::platform {

// The text on the clipboard, as the clipboard holds it (line breaks included). Errors:
// no clipboard tool could be run, or every one that ran failed; the context ending stops
// a tool that hangs.
Result<std::string> ReadClipboard(const Context& ctx);

}  // namespace zelvik::platform
