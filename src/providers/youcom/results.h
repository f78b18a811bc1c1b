// You.com search answers: decoding them and writing the results as Markdown.
//
// Today's search API answers {"results": {"web": [...], "news": [...]}, "metadata": {...}},
// each result with url, title, description, snippets and, for news, page_age and a
// thumbnail. The older API answered {"hits": [...], "news": [...]}; that shape is still read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace zelvik::providers::youcom {

struct Hit {
  std::string URL;
  std::string Title;
  std::string Description;
  std::vector<std::string> Snippets;
  std::string Age;
};

struct NewsItem {
  std::string URL;
  std::string Title;
  std::string Description;
  std::string Age;
};

struct searchResponse {
  std::vector<Hit> Hits;  // web results
  std::vector<NewsItem> News;
  bool Legacy = false;  // read from the older "hits" shape
};

// Decodes a search answer. Unknown members are ignored; members of the wrong type, and an
// answer of neither shape, are InvalidInput errors naming what was expected (an answer
// that cannot be read is no empty result).
Result<searchResponse> parseSearchResponse(std::string_view body);

// Outside text made inert for one Markdown line: line breaks and controls become spaces,
// and every character that could start a heading, list, quote, link, image, emphasis,
// code, table cell, HTML or automatic link is escaped.
std::string escapeMarkdownText(std::string_view text);

// The answer: a heading naming the kind of search and the query, then the first five
// results as Markdown sections (title, link, description, two snippets). A news search
// shows today's news results first, a web search the web results; either falls back to
// the other list. From the older shape, web hits come first whatever the kind.
std::string formatResults(const std::string& query, const std::string& mode, const searchResponse& results);

}  // namespace zelvik::providers::youcom
