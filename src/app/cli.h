// The command line: dispatch on the first argument, the console commands and the start of
// the interface.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zelvik::app {

// The program's entry: registers the providers, writes the window title, dispatches.
int Main(int argc, char** argv);

// Dispatch on `args` (without the program name), writing to `out` and `err`; returns the
// exit status. Assumes the providers are registered.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The window-title sequence, written at start when standard output is a terminal, between
// saving the terminal's own title (push) and restoring it at exit (pop).
inline constexpr const char* WindowTitleSequence = "\x1b]0;738 ZLV by KORWEN\x07";
inline constexpr const char* WindowTitlePush = "\x1b[22;0t";
inline constexpr const char* WindowTitlePop = "\x1b[23;0t";

void PrintHelp(std::ostream& out);
void PrintVersion(std::ostream& out);
int RunCLIDoctor(std::ostream& out);

}  // namespace zelvik::app
