// Small helpers for building and judging addresses.
#pragma once

#include <string>
#include <string_view>

namespace zelvik::net {

// Percent-encodes everything but the unreserved characters (and "." and ".." as a whole),
// so a value put in a path can hold neither a "/" nor a "?" that would change which
// resource is asked for.
std::string EscapePathSegment(std::string_view segment);

// True for "http://" addresses whose host is this machine: exactly "localhost", an IPv4
// address in 127.0.0.0/8 or "[::1]", with an optional numeric port.
bool IsLoopbackHTTP(std::string_view url);

}  // namespace zelvik::net
