// Remote hosts are settings: each has its real default and an environment override
// ZELVIK_<NAME>_URL (tests and users behind mirrors point it elsewhere). Every remote host
// of the program is read through HostURL; the README lists them.
#pragma once

#include <string>
#include <string_view>

namespace zelvik::platform {

// The value of ZELVIK_<name>_URL (name in upper case, e.g. "DUST_EU"), else `fallback`;
// surrounding spaces and trailing slashes removed.
std::string HostURL(std::string_view name, std::string_view fallback);

// The environment variable that overrides a host: "ZELVIK_" + name + "_URL".
std::string HostVariable(std::string_view name);

}  // namespace zelvik::platform
