// Opening a web address in the user's browser through the system's URL handler. Only
// http and https addresses with a host are handed over, so a link from a remote service
// can never make the handler open a local file or run a program.
#pragma once

#include <string_view>

#include "core/error.h"

namespace zelvik::platform {

// True for an http or https URL (any letter case) with a non-empty host.
bool IsSafeHTTPURL(std::string_view url);

// Starts the system's handler for `url` (trimmed) and does not wait for it. Errors: an
// InvalidInput error "invalid URL for browser" for anything IsSafeHTTPURL refuses, and
// "could not open browser" when no handler could be started.
Error OpenBrowser(std::string_view url);

}  // namespace zelvik::platform
