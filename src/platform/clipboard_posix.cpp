// Reading the clipboard on Linux desktops: Wayland's wl-paste first, then the X11 tools
// xclip and xsel. Whichever is installed and answers wins, so a Wayland session with an X
// fallback works as well as a plain X one.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/base64.h"
#include "platform/clipboard.h"
#include "platform/folders.h"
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
      return std::move(run.output.out);
    }
    last = Wrap(run.err, "clipboard " + argv[0]);
    if (limited.Err()) break;
  }
  cancel();
  return last;
}

}  // namespace zelvik::platform

// Copying on Linux desktops: the first of wl-copy, xclip and xsel that takes the text,
// else the terminal's own clipboard sequence.

namespace zelvik::platform {

namespace {

// The controlling terminal rather than standard output: the interface may have standard
// output redirected, and /dev/tty is the terminal the user actually looks at.
Error writeControllingTerminal(std::string_view sequence) {
  const int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Error::New(std::string("open /dev/tty: ") + std::strerror(errno));
  Error err;
  std::size_t written = 0;
  while (written < sequence.size()) {
    const ssize_t n = ::write(fd, sequence.data() + written, sequence.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = Error::New(std::string("write /dev/tty: ") + std::strerror(errno));
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return err;
}

// Runs the first clipboard program that takes the text; its name, or the last failure
// (NotFound when none is installed).
Result<std::string> copyWithProgram(const Context& ctx, std::string_view text) {
  static const std::vector<std::vector<std::string>> writers = {
      {"wl-copy"},
      {"xclip", "-selection", "clipboard", "-in"},
      {"xsel", "--clipboard", "--input"},
  };
  // The tools leave a child behind that serves the selection; only the parent is waited
  // for, and one that never returns must not hold the copy forever.
  auto [limited, cancel] = Context::WithTimeout(ctx, std::chrono::seconds(5));
  Result<std::string> outcome = Error::New("no wl-copy, xclip or xsel found", ErrorKind::NotFound);
  for (const auto& argv : writers) {
    if (!LookPath(argv[0]).ok()) continue;
    ProcessOptions run;
    run.argv = argv;
    run.stdinText = std::string(text);
    run.outputLimit = 64 << 10;
    run.killGrace = std::chrono::milliseconds(200);
    run.waitDelay = std::chrono::milliseconds(100);
    auto result = Run(limited, run);
    if (result.ok()) {
      outcome = argv[0];
      break;
    }
    outcome = Wrap(result.err, argv[0]);
    if (limited.Err()) break;
  }
  cancel();
  return outcome;
}

}  // namespace

std::string OSC52Sequence(std::string_view text, bool insideTmux) {
  std::string plain = "\x1b]52;c;" + Base64Encode(text) + "\x07";
  if (!insideTmux) return plain;
  // tmux's passthrough form: the sequence inside a DCS, every ESC doubled.
  std::string wrapped = "\x1bPtmux;";
  for (char c : plain) {
    if (c == '\x1b') wrapped += '\x1b';
    wrapped += c;
  }
  wrapped += "\x1b\\";
  return plain + wrapped;
}

Result<std::string> CopyToClipboard(const Context& ctx, std::string_view text, const ClipboardCopyOptions& options) {
  auto program = copyWithProgram(ctx, text);
  if (program.ok()) return program;
  if (ctx.Err()) return ctx.Err();
  const auto& write = options.writeTerminal ? options.writeTerminal : writeControllingTerminal;
  if (Error err = write(OSC52Sequence(text, !GetEnv("TMUX").empty())); err) {
    return Error::WithText(err, "clipboard: " + program.error().Message() + "; OSC 52: " + err.Message());
  }
  return std::string("osc52");
}

}  // namespace zelvik::platform
