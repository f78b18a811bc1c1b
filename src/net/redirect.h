// Redirects are followed by Client itself rather than by curl, because curl would send
// every header of ours (API keys among them) to whatever host the redirect names. A
// redirect to another origin carries only the harmless headers (Accept, Content-Type,
// User-Agent and the like); one from https to http is refused.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace zelvik::net {

struct RedirectTarget {
  std::string url;
  bool sameOrigin = false;  // same scheme, host and port
};

// Where a redirect from `from` to `location` (absolute or relative) leads. A redirect
// from https to http is an error of kind InvalidInput: the request and its answer would
// cross the network in the clear.
Result<RedirectTarget> ResolveRedirect(std::string_view from, std::string_view location);

}  // namespace zelvik::net
