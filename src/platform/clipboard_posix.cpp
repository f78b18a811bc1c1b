// Reading the clipboard on Linux desktops: Wayland's wl-paste first, then the X11 tools
// xclip and xsel. Whichever is installed and answers wins, so a Wayland session with an X
// fallback works as well as a plain X one.
#include <chrono>

#include "platform/clipboard.h"
#include "platform/process.h"

namespace zelvik::platform {

Result<std::string> ReadClipboard(const Context& ctx) {
  static const std::vector<std::vector<std::string>> readers = {
      {"wl-paste", "--no-newline"},
      {"xclip", "-selection", "clipboard", "-o"},
      {"xsel", "--clipboard", "--output"},
  };
  // A clipboard owner that never answers must not hold the paste forever.
  auto [limited, cancel] = Context::WithTimeout(ctx, std::chrono::seconds(5));
  Error last = Error::New("clipboard: no wl-paste, xclip or xsel found", ErrorKind::NotFound);
  for (const auto& argv : readers) {
    if (!LookPath(argv[0]).ok()) continue;
    ProcessOptions options;
    options.argv = argv;
    options.outputLimit = 1 << 20;
    options.killGrace = std::chrono::milliseconds(200);
    options.waitDelay = std::chrono::milliseconds(100);
    auto run = Run(limited, options);
    if (run.ok()) {
      cancel();
      return std::move(run.value.out);
    }
    last = Wrap(run.err, "clipboard " + argv[0]);
    if (limited.Err()) break;
  }
  cancel();
  return last;
}

}  // namespace zelvik::platform
