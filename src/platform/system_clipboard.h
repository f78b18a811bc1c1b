// The system clipboard as text. Reading goes through the desktop's own clipboard tools
// on Linux (wl-paste, xclip, xsel) and through the clipboard API on Windows. Copying
// goes through `clip` on Windows and through wl-copy, xclip or xsel on Linux; without any
// of them the text is sent to the terminal as an OSC 52 sequence, which terminals (and
// tmux) put on the clipboard of the machine the user sits at, even over SSH.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"

namespace zelvik::platform {

// The text on the clipboard, as the clipboard holds it (line breaks included). Errors:
// no clipboard tool could be run, or every one that ran failed; the context ending stops
// a tool that hangs.
Result<std::string> ReadClipboard(const Context& ctx);

struct ClipboardCopyOptions {
  // Receives the OSC 52 sequence when no clipboard program is there. Empty: the
  // controlling terminal (/dev/tty), written in one call so a frame being drawn at the
  // same moment cannot split it.
  std::function<Error(std::string_view sequence)> writeTerminal;
};

// Puts `text` on the clipboard. Returns how it went there: the program's name ("clip",
// "wl-copy", "xclip", "xsel") or "osc52". A program that is installed but fails (no
// display over SSH, say) passes the turn to the next one. Errors: the last failure when
// nothing could take the text; the context ending stops a program that hangs.
Result<std::string> CopyToClipboard(const Context& ctx, std::string_view text,
                                    const ClipboardCopyOptions& options = {});

#ifndef _WIN32
// The OSC 52 sequence that sets the clipboard to `text`. Inside tmux (`insideTmux`) the
// plain sequence, which tmux takes itself when its set-clipboard option allows, is
// followed by the same sequence wrapped for passthrough to the outer terminal.
std::string OSC52Sequence(std::string_view text, bool insideTmux);
#endif

}  // namespace zelvik::platform
