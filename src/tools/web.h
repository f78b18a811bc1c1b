// The web tools' pieces: the remote hosts they ask (settings with environment
// overrides), the one GET they all use, and the text helpers for queries and pages.
#pragma once

#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"

namespace zelvik::tools {

// Hosts of the Jina reader and search and of DuckDuckGo's instant answers and HTML
// results, each overridable from the environment (ZELVIK_JINA_READER_URL,
// ZELVIK_JINA_SEARCH_URL, ZELVIK_DUCKDUCKGO_URL, ZELVIK_DUCKDUCKGO_HTML_URL).
struct WebEndpoints {
  std::string jinaReader = "https://r.jina.ai";
  std::string jinaSearch = "https://s.jina.ai";
  std::string duckDuckGo = "https://api.duckduckgo.com";
  std::string duckDuckGoHTML = "https://html.duckduckgo.com";

  static WebEndpoints FromEnvironment();
};

struct WebPage {
  int status = 0;
  std::string body;  // at most kWebBodyLimit bytes
};

inline constexpr std::size_t kWebBodyLimit = 512 * 1024;

// GET `url` bound to `ctx`, with the tools' User-Agent, a 20-second limit of its own and
// the body read up to kWebBodyLimit. A status of 400 or more is not an error here; only
// the transport's failures are. Only http and https are fetched, after redirects too.
Result<WebPage> HttpGet(const Context& ctx, const std::string& url);

// Query-component encoding: unreserved characters stay, a space becomes "+", everything
// else is %XX.
std::string QueryEscape(std::string_view s);

// Path-segment encoding for a query placed in a path: as QueryEscape, so "/", "?", "#"
// and "%" cannot change the request ("+" for a space is what the search path expects).
std::string PathSegmentEscape(std::string_view s);

// The visible text of an HTML page: tags, script and style blocks removed, lines trimmed,
// empty lines dropped. Character entities stay as they are.
std::string StripHTML(std::string_view html);

}  // namespace zelvik::tools
