// The command line: dispatch on the first argument, the console commands and the start of
// the interface.
#pragma once

namespace zelvik::app {
int Main(int argc, char** argv);
}
