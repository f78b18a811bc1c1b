// run_command: runs one shell command from a temporary script, collects both streams,
// and remembers where the command left the shell so the next one starts there.
#include "tools/run_command.h"

#include <mutex>
#include <vector>

#include "core/text.h"
#include "platform/process.h"
#include "tools/bounded_text.h"
#include "tools/command_script.h"
#include "tools/output_decode.h"
#include "tools/tools.h"

namespace zelvik::tools {
namespace {

constexpr std::size_t kOutputLimit = 8192;
// What is collected of each stream before cleaning; far above what is returned, so the
// location marker at the end survives ordinary output, yet bounded against endless output.
constexpr std::size_t kCollectLimit = 1 << 20;

std::mutex toolCwdMu;
std::string toolCwd;

struct SplitOutput {
  std::string text;
  std::string cwd;  // from the last marker line, or empty
};

// Removes the marker lines (and the empty line the script puts before its marker).
SplitOutput TakeMarker(const std::string& output) {
  SplitOutput result;
  std::vector<std::string_view> kept;
  std::string_view rest = output;
  while (true) {
    auto newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    std::string_view trimmed = text::TrimSpace(line);
    if (trimmed.substr(0, kCwdMarker.size()) == kCwdMarker) {
      result.cwd = std::string(text::TrimSpace(trimmed.substr(kCwdMarker.size())));
      if (!kept.empty() && text::TrimSpace(kept.back()).empty()) kept.pop_back();
    } else {
      kept.push_back(line);
    }
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) result.text += "\n";
    result.text += kept[i];
  }
  return result;
}

// The script's own location line is cut off the raw output before decoding, so that a
// command writing UTF-16 is not mixed with the marker's UTF-8 and still decodes whole.
std::string CleanStandardOutput(std::string_view raw) {
  auto marker = raw.rfind(kCwdMarker);
  if (marker == std::string_view::npos) return CleanOutput(raw);
  std::size_t split = marker;
  if (split > 0 && raw[split - 1] == '\n') --split;
  if (split > 0 && raw[split - 1] == '\r') --split;
  return CleanOutput(raw.substr(0, split)) + "\n" + CleanOutput(raw.substr(marker));
}

std::string TrimTrailingBreaks(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

std::string ToolCwd() {
  std::lock_guard lock(toolCwdMu);
  return toolCwd;
}

void SetToolCwd(std::string dir) {
  std::lock_guard lock(toolCwdMu);
  toolCwd = std::move(dir);
}

Result<std::string> RunCommand(const Context& ctx, const Json& args) {
  return RunCommandWithLimit(ctx, args, kCommandTimeLimit);
}

Result<std::string> RunCommandWithLimit(const Context& ctx, const Json& args, Clock::duration limit) {
  std::string command = StringArg(args, "command");
  if (command.empty()) return Error::New("command is required", ErrorKind::InvalidInput);
  std::string workDir = StringArg(args, "cwd");
  if (workDir.empty()) workDir = ToolCwd();

  // A call that was already stopped never starts its command.
  if (ctx.Done()) return ctx.Err();
  auto script = CommandScript::Create(command);
  if (!script.ok()) return script.error();

  auto [runCtx, cancel] = Context::WithTimeout(ctx, limit);
  platform::ProcessOptions options;
  options.argv = script.value().Argv();
  options.dir = workDir;
  options.outputLimit = kCollectLimit;
  auto run = platform::Run(runCtx, options);
  cancel();
  // A command that fails or runs out of time still answers with its output; only a
  // command that could not be started at all is an error.
  if (!run.ok() && !run.err.IsContextError() && run.err.As<platform::ExitStatus>() == nullptr) {
    return run.err;
  }

  std::string output(text::TrimSpace(CleanStandardOutput(run.output.out)));
  std::string errors(text::TrimSpace(CleanOutput(run.output.err)));
  if (!errors.empty()) {
    if (!output.empty()) output += "\n\n";
    output += errors;
  }

  SplitOutput split = TakeMarker(output);
  if (!split.cwd.empty()) {
    SetToolCwd(split.cwd);
  } else if (!workDir.empty()) {
    SetToolCwd(workDir);
  }
  std::string result = TrimTrailingBreaks(std::move(split.text));
  result = CutWithNote(result, kOutputLimit, "\n[вывод обрезан]");
  if (result.empty()) result = "(команда выполнена, вывод пустой)";
  std::string knownDir = !split.cwd.empty() ? split.cwd : workDir;
  if (!knownDir.empty()) result += "\n\ncwd: " + knownDir;
  return text::ToValidUTF8(result);
}

}  // namespace zelvik::tools
