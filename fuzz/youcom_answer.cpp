// You.com search answers from any text (the first byte picks the kind of search), decoded
// and written as Markdown. Beyond not crashing, the Markdown parsed back holds what the
// provider meant and nothing the outside text forged: one heading for the search and one
// per result shown, links only to the results' own addresses, and no list, table, code,
// HTML, image or rule.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "providers/youcom/results.h"

namespace youcom = zelvik::providers::youcom;

namespace {

struct Counts {
  int headings = 0;
  int links = 0;
  bool forbidden = false;
  bool foreignLink = false;
};

void walk(cmark_node* root, const std::set<std::string>& urls, Counts& counts) {
  cmark_iter* iter = cmark_iter_new(root);
  for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter);
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_HEADING:
        ++counts.headings;
        break;
      case CMARK_NODE_LINK: {
        ++counts.links;
        const char* url = cmark_node_get_url(node);
        if (url == nullptr || urls.count(url) == 0) counts.foreignLink = true;
        break;
      }
      case CMARK_NODE_LIST:
      case CMARK_NODE_CODE_BLOCK:
      case CMARK_NODE_HTML_BLOCK:
      case CMARK_NODE_HTML_INLINE:
      case CMARK_NODE_IMAGE:
      case CMARK_NODE_THEMATIC_BREAK:
      case CMARK_NODE_CODE:
        counts.forbidden = true;
        break;
      default:
        // Tables, strikethrough and task items are the extensions' own nodes.
        if (cmark_node_get_syntax_extension(node) != nullptr) counts.forbidden = true;
        break;
    }
  }
  cmark_iter_free(iter);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const char* const modes[] = {"web", "news", "images"};
  const std::string mode = modes[data[0] % 3];
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto parsed = youcom::parseSearchResponse(body);
  if (!parsed.ok()) return 0;
  const auto& results = parsed.value;
  // The query is outside text too: take a title for it.
  std::string query = "q";
  if (!results.Hits.empty()) query = results.Hits[0].Title;
  const std::string markdown = youcom::formatResults(query, mode, results);

  // Which list is shown, as the provider chooses it.
  std::size_t shown = 0;
  std::set<std::string> urls;
  const bool newsFirst = mode == "news" && !results.Legacy && !results.News.empty();
  if (!newsFirst && !results.Hits.empty()) {
    for (std::size_t i = 0; i < results.Hits.size() && i < 5; ++i, ++shown) urls.insert(results.Hits[i].URL);
  } else {
    for (std::size_t i = 0; i < results.News.size() && i < 5; ++i, ++shown) urls.insert(results.News[i].URL);
  }

  static bool registered = [] {
    cmark_gfm_core_extensions_ensure_registered();
    return true;
  }();
  (void)registered;
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
    if (auto* extension = cmark_find_syntax_extension(name)) cmark_parser_attach_syntax_extension(parser, extension);
  }
  cmark_parser_feed(parser, markdown.data(), markdown.size());
  cmark_node* document = cmark_parser_finish(parser);
  Counts counts;
  walk(document, urls, counts);
  cmark_node_free(document);
  cmark_parser_free(parser);

  if (counts.headings != 1 + static_cast<int>(shown)) std::abort();
  if (counts.links > static_cast<int>(shown) || counts.foreignLink || counts.forbidden) std::abort();
  return 0;
}
