// Running outside programs: finding them on the search path, running them with their
// output collected, attached to the console, or detached so that they outlive us.
// Programs are always started from an argument vector; a shell is involved only when a
// caller runs one itself. A run bound to a context is ended when the context ends: the
// whole process group gets a polite signal first and a forced kill after a short grace.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace zelvik::platform {

// The full path of `name` found on the search path (PATH). A name that contains a
// directory separator is checked as it is. Not found: a NotFound error
// `exec: "name": executable file not found in $PATH`.
Result<std::string> LookPath(std::string_view name);

struct ProcessOptions {
  // The program and its arguments; the program is looked up with LookPath.
  std::vector<std::string> argv;
  // Working directory; empty keeps ours.
  std::string dir;
  // Variables added to (or replacing those of) our own environment.
  std::vector<std::pair<std::string, std::string>> env;
  // Text written to the program's standard input; absent means /dev/null (or NUL).
  std::optional<std::string> stdinText;
  // Bytes kept of each collected stream; 0 keeps everything. Output past the cap is
  // still read (so the program never blocks on a full pipe) and dropped.
  std::size_t outputLimit = 0;
  // Collect standard error into the same text as standard output, in arrival order.
  bool combineOutput = false;
  // Time between the polite signal and the forced kill when the context ends.
  std::chrono::milliseconds killGrace{2000};
  // After the program exits, how long output is still collected from children it left
  // holding its output open (a server started in the background, say).
  std::chrono::milliseconds waitDelay{500};
};

// How a program that ran ended.
struct ExitStatus {
  int code = -1;                // exit code when it exited by itself
  int signal = 0;               // the signal that ended it, or 0
  std::string Message() const;  // "exit status 3", "signal: killed"
  bool Success() const { return signal == 0 && code == 0; }
};

// The error of a finished run: the context's own error when the context ended it, an
// error carrying `status` when the program failed, else none.
Error RunError(const Context& ctx, bool endedByContext, const ExitStatus& status);

struct ProcessOutput {
  std::string out;  // standard output (everything, when combined)
  std::string err;  // standard error (empty when combined)
  ExitStatus status;
  bool outTruncated = false;
  bool errTruncated = false;
};

// A finished run: what it printed and how it ended. Unlike a Result it holds both, since a
// program that failed has usually printed why.
struct [[nodiscard]] RunResult {
  RunResult() = default;
  RunResult(Error error) : err(std::move(error)) {}  // NOLINT: implicit, like a return value

  ProcessOutput output;
  Error err;  // none when the program ran and exited with status 0
  bool ok() const { return err.ok(); }
};

// Runs the program and waits for it, collecting its output. The output is filled in
// even when an error is reported. Errors: the program could not be started (wrapped
// with `exec "name"`), the context ended (the context's own error: Cancelled or
// DeadlineExceeded; the program and its process group were killed), or the program
// failed (an error carrying the ExitStatus as detail, text "exit status N").
RunResult Run(const Context& ctx, const ProcessOptions& options);

// Runs the program with our standard input, output and error, and waits for it.
// `stdinText`, `outputLimit` and `combineOutput` are ignored. Errors as for Run.
Error RunAttached(const Context& ctx, const ProcessOptions& options);

// Starts the program in a session of its own, with standard streams on /dev/null, and
// does not wait for it: it keeps running after we exit and leaves no zombie behind.
// Returns its process id. Only a failure to start is reported.
Result<int> StartDetached(const ProcessOptions& options);

// Ends the process `pid` that StartDetached started (with everything in its session on
// POSIX), but only when it still runs `executable`: a process id written down earlier may
// by now belong to an unrelated program, which is left alone. A polite signal first, a
// forced kill after `grace`. A process that is already gone is not an error; a process
// that runs another program is an error of kind NotFound.
Error StopDetached(int pid, const std::filesystem::path& executable,
                   std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

}  // namespace zelvik::platform
