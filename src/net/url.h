// Small helpers for building and judging addresses.
#pragma once

#include <string>
#include <string_view>

namespace zelvik::net {

// Percent-encodes everything but the unreserved characters (and "." and ".." as a whole),
// so a value put in a path can hold neither a "/" nor a "?" that would change which
// resource is asked for.
std::string EscapePathSegment(std::string_view segment);

// True for an "http://" or "https://" address with a host: a name of letters, digits, "-",
// "_" and "." (not beginning or ending with "." or "-") or an IPv6 address in brackets, an
// optional port of 1 to 65535, then nothing or a path, query or fragment. No user name, no
// white space and no control character anywhere.
bool IsHTTPURL(std::string_view url);

// True for "http://" addresses whose host is this machine: exactly "localhost", an IPv4
// address in 127.0.0.0/8 or "[::1]", with an optional numeric port.
bool IsLoopbackHTTP(std::string_view url);

}  // namespace zelvik::net
