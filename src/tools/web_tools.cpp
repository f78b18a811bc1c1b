// fetch_url and web_search: the Jina reader with a direct fetch behind it, and three
// search sources tried in turn (DuckDuckGo instant answers, Jina search, DuckDuckGo's
// HTML results).
#include <cstdlib>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "net/client.h"
#include "platform/hosts.h"
#include "tools/bounded_text.h"
#include "tools/tools.h"
#include "tools/web.h"

namespace zelvik::tools {
namespace {

// Output caps applied by CutWithNote, which appends kCutNote when it cuts.
constexpr std::size_t kPageLimit = 10000;
constexpr std::size_t kJinaSearchLimit = 6000;
constexpr std::string_view kCutNote = "\n[...обрезано...]";
constexpr std::string_view kUserAgent = "Mozilla/5.0 (compatible; zelvik/1.0; +https://github.com/korwen/zelvik)";

// The Jina reader answers with the page as Markdown.
Result<std::string> AskJinaReader(const Context& ctx, const WebEndpoints& endpoints, const std::string& url) {
  // The target URL is appended after a slash as it stands, with no escaping.
  auto page = HttpGet(ctx, endpoints.jinaReader + "/" + url);
  if (!page.ok()) return page.error();
  // HttpGet returns any status, so each caller rejects 400 and above itself.
  if (page.value().status >= 400) return Error::New("jina reader HTTP " + std::to_string(page.value().status));
  std::string body(text::TrimSpace(page.value().body));
  // A body of only whitespace also counts as failure, which sends FetchURL on to the direct fetch.
  if (body.empty()) return Error::New("empty");
  return body;
}

Result<std::string> SearchDuckDuckGoJSON(const Context& ctx, const WebEndpoints& endpoints, const std::string& query) {
  auto page = HttpGet(
      ctx, endpoints.duckDuckGo + "/?q=" + QueryEscape(query) + "&format=json&no_html=1&skip_disambig=1&kl=ru-ru");
  // Transport errors and HTTP errors collapse into one message; WebSearch discards it anyway.
  if (!page.ok() || page.value().status >= 400) return Error::New("ddg json failed");
  auto parsed = json::Parse(page.value().body);
  if (!parsed.ok()) return parsed.err;
  if (!parsed.value.is_object()) return Error::New("ddg json: not an object", ErrorKind::InvalidInput);
  const Json& answer = parsed.value;
  std::string out;
  if (auto abstract = json::GetString(answer, "AbstractText"); !abstract.empty()) out += "## " + abstract + "\n\n";
  if (auto direct = json::GetString(answer, "Answer"); !direct.empty()) out += "Ответ: " + direct + "\n\n";
  const Json& topics = json::Get(answer, "RelatedTopics");
  if (topics.is_array()) {
    // Only the first five related topics are looked at. Numbers follow each entry's position, so
    // skipped entries leave gaps.
    for (std::size_t i = 0; i < topics.size() && i < 5; ++i) {
      const Json& topic = topics[i];
      std::string topicText = json::GetString(topic, "Text");
      if (!topic.is_object() || topicText.empty()) continue;
      out += std::to_string(i + 1) + ". " + topicText + "\n   " + json::GetString(topic, "FirstURL") + "\n\n";
    }
  }
  if (out.empty()) return Error::New("no results");
  return out;
}

Result<std::string> SearchJina(const Context& ctx, const WebEndpoints& endpoints, const std::string& query) {
  // The query becomes a path segment with the same escaping as a query string, spaces as '+'.
  auto page = HttpGet(ctx, endpoints.jinaSearch + "/" + PathSegmentEscape(query));
  if (!page.ok()) return page.error();
  if (page.value().status >= 400) return Error::New("jina search HTTP " + std::to_string(page.value().status));
  return CutWithNote(text::TrimSpace(page.value().body), kJinaSearchLimit, kCutNote);
}

// Everything between "<" and ">" removed; no line handling.
std::string DropTags(std::string_view s) {
  std::string out;
  bool inTag = false;
  for (char c : s) {
    if (c == '<') {
      inTag = true;
    } else if (c == '>') {
      inTag = false;
    } else if (!inTag) {
      out += c;
    }
  }
  return out;
}

Result<std::string> SearchDuckDuckGoHTML(const Context& ctx, const WebEndpoints& endpoints, const std::string& query) {
  auto page = HttpGet(ctx, endpoints.duckDuckGoHTML + "/html/?q=" + QueryEscape(query));
  if (!page.ok()) return page.error();
  if (page.value().status >= 400) return Error::New("ddg html HTTP " + std::to_string(page.value().status));
  constexpr std::string_view kMarker = "class=\"result__body\"";
  std::string_view body = page.value().body;
  std::vector<std::string> results;
  // Each result is the text between one marker and the next, or the end of the page, with tags
  // removed. Blank pieces are skipped, and at most five are kept.
  auto at = body.find(kMarker);
  while (at != std::string_view::npos && results.size() < 5) {
    std::size_t start = at + kMarker.size();
    at = body.find(kMarker, start);
    // When `at` is npos, passing it as the count makes substr run to the end of the body.
    std::string piece(text::TrimSpace(DropTags(body.substr(start, at == std::string_view::npos ? at : at - start))));
    if (!piece.empty()) results.push_back(std::move(piece));
  }
  std::string out;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += results[i];
  }
  // This may be empty; WebSearch then moves on as if the source had failed.
  return out;
}

}  // namespace

// The default-constructed struct supplies each fallback; HostURL is consulted once per endpoint
// under its key.
WebEndpoints WebEndpoints::FromEnvironment() {
  WebEndpoints defaults;
  WebEndpoints endpoints;
  endpoints.jinaReader = platform::HostURL("JINA_READER", defaults.jinaReader);
  endpoints.jinaSearch = platform::HostURL("JINA_SEARCH", defaults.jinaSearch);
  endpoints.duckDuckGo = platform::HostURL("DUCKDUCKGO", defaults.duckDuckGo);
  endpoints.duckDuckGoHTML = platform::HostURL("DUCKDUCKGO_HTML", defaults.duckDuckGoHTML);
  return endpoints;
}

// A fresh client for every request, with a 20-second timeout and the body capped at kWebBodyLimit.
// The status is returned unchecked.
Result<WebPage> HttpGet(const Context& ctx, const std::string& url) {
  net::ClientOptions options;
  options.timeout = std::chrono::seconds(20);
  net::Client client(options);
  net::Request request;
  request.url = url;
  request.headers.Set("User-Agent", std::string(kUserAgent));
  auto response = client.Do(ctx, request, kWebBodyLimit);
  if (!response.ok()) return response.error();
  WebPage page;
  page.status = response.value().status;
  page.body = std::move(response.value().body);
  return page;
}

Result<std::string> FetchURL(const Context& ctx, const Json& args) {
  std::string url = StringArg(args, "url");
  if (url.empty()) return Error::New("url is required", ErrorKind::InvalidInput);
  auto endpoints = WebEndpoints::FromEnvironment();
  // Any reader failure, whether transport, HTTP 400 and above, or an empty body, falls through to
  // fetching the page directly.
  if (auto reader = AskJinaReader(ctx, endpoints, url); reader.ok()) {
    return CutWithNote(reader.value(), kPageLimit, kCutNote);
  }
  auto page = HttpGet(ctx, url);
  if (!page.ok()) return page.error();
  // The direct fetch is not rejected on an error status; the status is shown in the header line
  // instead.
  std::string stripped = CutWithNote(StripHTML(page.value().body), kPageLimit, kCutNote);
  return text::ToValidUTF8("HTTP " + std::to_string(page.value().status) + " | " + url + "\n\n" + stripped);
}

Result<std::string> WebSearch(const Context& ctx, const Json& args) {
  std::string query = StringArg(args, "query");
  if (query.empty()) return Error::New("query is required", ErrorKind::InvalidInput);
  auto endpoints = WebEndpoints::FromEnvironment();
  using Source = Result<std::string> (*)(const Context&, const WebEndpoints&, const std::string&);
  // Sources are tried in this order. The first whose result has any non-whitespace text wins, and
  // errors from earlier sources are discarded.
  for (Source source : {Source{SearchDuckDuckGoJSON}, Source{SearchJina}, Source{SearchDuckDuckGoHTML}}) {
    auto found = source(ctx, endpoints, query);
    if (found.ok() && !text::TrimSpace(found.value()).empty()) return text::ToValidUTF8(found.value());
  }
  // This is returned as a success, so the caller gets text rather than an error.
  return std::string("Ничего не найдено");
}

}  // namespace zelvik::tools
