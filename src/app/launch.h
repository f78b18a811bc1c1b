// Starting the full-screen interface.
#pragma once

#include <ostream>
#include <string>

namespace zelvik::app {

// Runs the interface with an optional "provider" or "provider/model" hint; returns the
// exit status.
int LaunchTUI(const std::string& hint, std::ostream& err);

}  // namespace zelvik::app
