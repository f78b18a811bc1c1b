// Who and where the program runs: host name, user name and the system's short name.
// The secrets vault derives its key from these, so they must be stable for one user on
// one machine.
#pragma once

#include <string>

namespace zelvik::platform {

// The machine's host name; empty when the system cannot tell.
std::string HostName();

// USERNAME, else USER, else the account name from the system's user database.
std::string UserName();

// The system's short name in lower case: "linux", "windows", "darwin", ...
std::string OSName();

// The processor architecture in the names release archives use: "amd64", "arm64", "386",
// "arm"; "unknown" elsewhere.
std::string ArchName();

}  // namespace zelvik::platform
