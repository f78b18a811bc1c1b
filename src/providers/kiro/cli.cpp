/*
 * Locates and runs the kiro-cli tool, and turns what it prints into text the provider can use.
 * resolveCLIPath and ensureCLIInstalled find the executable. runKiro starts it once with the key
 * in the child's environment and an optional time limit of its own. Both outputs come back
 * together with a run error, and a timeout caused by that limit is relabelled as Timeout.
 * cmdErrText, stripFormatting and formatDuration turn those results into short user-facing text.
 */
#include "providers/kiro/cli.h"

#include <filesystem>
#include <system_error>

#include "core/text.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace zelvik::providers::kiro {

namespace {

// Upper bound for cmdErrText, so a tool dumping a long stack trace still yields one readable error
// line.
constexpr std::size_t kErrTextBytes = 500;

bool isFile(const std::filesystem::path& path) {
  // The error_code overload keeps a missing or unreadable path from throwing; any such failure
  // just reads as "not a file".
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

Result<std::string> resolveCLIPath() {
  // A KIRO_CLI_PATH that is empty or names no regular file is ignored silently, and the search
  // moves on to the install folder.
  std::string override(text::TrimSpace(platform::GetEnv("KIRO_CLI_PATH")));
  if (!override.empty() && isFile(override)) return override;
  std::string localAppData(text::TrimSpace(platform::GetEnv("LOCALAPPDATA")));
  if (!localAppData.empty()) {
    auto installed = std::filesystem::path(localAppData) / "Kiro-Cli" / "kiro-cli.exe";
    if (isFile(installed)) return installed.string();
  }
  // "kiro-cli" is searched on the path before "kiro"; the first name the path lookup finds wins.
  for (const char* name : {"kiro-cli", "kiro"}) {
    auto found = platform::LookPath(name);
    if (found.ok()) return found.value();
  }
  return Error::New("kiro-cli not found", ErrorKind::NotFound);
}

Result<std::string> ensureCLIInstalled() {
  auto path = resolveCLIPath();
  if (path.ok()) return path;
  // Keeps the original NotFound error attached but replaces its text with an install hint that
  // includes InstallPage.
  return Error::WithText(path.error(), std::string("kiro-cli not found in PATH; install it first (") + InstallPage + ")");
}

RunResult runKiro(const Context& ctx, const std::string& cli, const std::vector<std::string>& args,
                  const std::string& key, const RunOptions& options) {
  // Without a limit the caller's context is used unchanged. With one, WithTimeout derives a child
  // context whose deadline stops only this run.
  Context bounded = ctx;
  CancelFunc cancel;
  if (options.limit.count() > 0) std::tie(bounded, cancel) = Context::WithTimeout(ctx, options.limit);

  platform::ProcessOptions process;
  process.argv.push_back(cli);
  process.argv.insert(process.argv.end(), args.begin(), args.end());
  // The key travels only through the environment, so it never appears in the argument list that
  // other processes can see.
  if (!key.empty()) process.env.emplace_back("KIRO_API_KEY", key);
  process.outputLimit = options.maxOutputBytes;
  process.killGrace = options.killGrace;

  auto ran = platform::Run(bounded, process);
  RunResult result;
  result.out = std::move(ran.output.out);
  result.err = std::move(ran.output.err);
  result.outTruncated = ran.output.outTruncated;
  result.runErr = ran.err;
  // Our own limit, not the caller's end, stopped it.
  if (ran.err && options.limit.count() > 0 && bounded.Err().Is(ErrorKind::DeadlineExceeded) && !ctx.Done()) {
    result.runErr = Error::New("command timed out after " + formatDuration(options.limit), ErrorKind::Timeout);
  }
  // Releases the derived context's timer; this is called only after the outputs have been moved
  // out.
  cancel();
  return result;
}

std::string cmdErrText(const RunResult& run) {
  // Trimmed standard error is preferred because it usually holds the tool's own message. When it
  // is blank, the run error's message is used instead.
  std::string message(text::TrimSpace(run.err));
  if (message.empty()) message = run.runErr.Message();
  if (message.size() > kErrTextBytes) {
    // Cuts to at most 500 bytes and then appends "...", so the result can reach 503 bytes.
    message = std::string(text::CutBytesOnBoundary(message, kErrTextBytes)) + "...";
  }
  return message;
}

std::string stripFormatting(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Matches only four-byte sequences of the form ESC '[' digit 'm'. For example,
    // "\x1b[1mhi\x1b[0m" becomes "hi", while a multi-parameter sequence like "\x1b[1;31m" is
    // copied as it is.
    if (in[i] == '\x1b' && i + 3 < in.size() && in[i + 1] == '[' && in[i + 3] == 'm') {
      char c = in[i + 2];
      if (c == '0' || c == '1' || c == '2' || c == '3' || c == '4' || c == '7' || c == '8') {
        // Together with the loop's own ++i, this skips all four bytes of the sequence.
        i += 3;
        continue;
      }
    }
    out += in[i];
  }
  return out;
}

std::string formatDuration(std::chrono::milliseconds duration) {
  long long ms = duration.count();
  // Zero is written as "0s" rather than "0ms" because the millisecond branch below only handles 1
  // to 999.
  if (ms == 0) return "0s";
  std::string sign = ms < 0 ? "-" : "";
  if (ms < 0) ms = -ms;
  if (ms < 1000) return sign + std::to_string(ms) + "ms";
  // Hours, minutes and the remaining milliseconds are split out. For example, 3661250 gives 1 h, 1
  // m and 1250 ms, which prints as "1h1m1.25s".
  long long hours = ms / 3600000;
  long long minutes = ms / 60000 % 60;
  long long millis = ms % 60000;
  std::string seconds = std::to_string(millis / 1000);
  // Trailing zeros are removed from the fraction: 1500 ms gives "500", then "5", then "1.5s".
  // Whole seconds get no fraction, so 240000 ms prints as "4m0s".
  if (millis % 1000 != 0) {
    std::string fraction = text::Sprintf("%03lld", millis % 1000);
    while (fraction.back() == '0') fraction.pop_back();
    seconds += "." + fraction;
  }
  std::string out = sign;
  if (hours > 0) out += std::to_string(hours) + "h";
  // Minutes are printed whenever hours are, even when zero, so 3600000 ms prints as "1h0m0s".
  if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
  return out + seconds + "s";
}

}  // namespace zelvik::providers::kiro
