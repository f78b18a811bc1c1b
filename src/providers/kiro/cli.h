// Running the Kiro command-line tool: finding it, running it once with the key in its
// environment (never on its command line), bounding its time and output, and reading its
// failures.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace zelvik::providers::kiro {

// Shown with the not-found error.
inline constexpr const char* InstallPage = "https://kiro.dev/docs/cli/installation/";

// "kiro-cli not found" (NotFound) when none of the places holds the tool: KIRO_CLI_PATH, the
// Windows install folder under LOCALAPPDATA, then kiro-cli and kiro on the search path.
Result<std::string> resolveCLIPath();

// resolveCLIPath with the not-found case told the way a user can act on.
Result<std::string> ensureCLIInstalled();

struct RunOptions {
  std::chrono::milliseconds limit{0};  // zero: only the caller's context bounds the run
  std::optional<std::string> input;    // standard input; absent: none
  std::size_t maxOutputBytes = 0;      // per stream; zero keeps everything
  std::chrono::milliseconds killGrace{2000};
};

struct RunResult {
  std::string out;
  std::string err;
  bool outTruncated = false;
  Error runErr;  // "command timed out after 4m0s" when the limit ended it
};

// Runs `cli` with `args` and the options' input, if any. A non-empty `key` is added to the child's
// environment as KIRO_API_KEY. The child and everything it started are killed when the
// limit or the context ends. Both outputs are returned in every case.
RunResult runKiro(const Context& ctx, const std::string& cli, const std::vector<std::string>& args,
                  const std::string& key, const RunOptions& options);

// What the installed tool's `chat --help` offers beyond the options every version has
// (--no-interactive, --trust-all-tools, --resume).
struct ChatFeatures {
  bool model = false;          // --model <id>
  bool promptOnStdin = false;  // the prompt may come on standard input
};

// Read from the help text: an option counts when the help names it; the prompt is given on
// standard input only when the help says the tool reads it there ("stdin", "standard
// input").
ChatFeatures chatFeaturesFromHelp(std::string_view help);

// A failed run as one line of text: its standard error trimmed, else the run error, cut
// to 500 bytes and "..." when longer.
std::string cmdErrText(const RunResult& run);

// The seven plain formatting sequences (reset, bold, dim, italic, underline, reverse,
// hidden) removed; every other sequence is left as it is.
std::string stripFormatting(std::string_view text);

// A duration written as "4m0s", "20s", "1.5s" or "300ms".
std::string formatDuration(std::chrono::milliseconds duration);

}  // namespace zelvik::providers::kiro
