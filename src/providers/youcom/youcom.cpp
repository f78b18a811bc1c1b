/*
 * Turns a chat request into one You.com search. Chat takes the newest user message as the query,
 * builds the address from sorted parameters, and gives the shared task pool a SearchJob holding
 * copies of the client, key and limits. The task's runSearch sends one request, refuses cut or
 * non-200 answers, decodes the body with parseSearchResponse and renders it with formatResults.
 * The task then sends a single final chunk. The stored key sits behind mu_ and is read through
 * key(); checkKey serves both health checks and candidate keys.
 */
#include "providers/youcom/youcom.h"

#include <algorithm>
#include <utility>

#include "core/json.h"
#include "core/task_pool.h"
#include "core/text.h"
#include "net/json_http.h"
#include "platform/hosts.h"

namespace zelvik::providers::youcom {

namespace {

// formatResults renders at most this many results, and at most kSnippetsShown snippets under each
// web hit.
constexpr std::size_t kResultsShown = 5;
constexpr std::size_t kSnippetsShown = 2;
constexpr std::size_t kErrorBodyShown = 80;

// Gives InvalidInput errors such as "hits.snippets: expected a list", naming where in the answer
// the wrong type stood.
Error typeError(std::string_view where, std::string_view expected) {
  return Error::New(std::string(where) + ": expected " + std::string(expected), ErrorKind::InvalidInput);
}

// A string member, absent and null read as empty.
Result<std::string> stringMember(const Json& object, std::string_view key, std::string_view where) {
  const Json& value = json::Get(object, key);
  if (value.is_null()) return std::string();
  if (!value.is_string()) return typeError(std::string(where) + "." + std::string(key), "a string");
  return value.get<std::string>();
}

// The objects of list member `key`; absent and null read as an empty list.
Result<std::vector<const Json*>> objectList(const Json& object, std::string_view key) {
  const Json& value = json::Get(object, key);
  std::vector<const Json*> out;
  if (value.is_null()) return out;
  if (!value.is_array()) return typeError(key, "a list");
  for (const auto& item : value) {
    // Null entries are skipped, so [null, {...}] gives one object. Any other non-object fails the
    // whole list.
    if (item.is_null()) continue;
    if (!item.is_object()) return typeError(key, "a list of objects");
    out.push_back(&item);
  }
  return out;
}

// Bodies of up to 80 bytes are shown whole. Longer ones are cut on a character boundary and marked
// with "...". Both pass through ToValidUTF8, so broken bytes never reach the message.
std::string cutForMessage(std::string_view body) {
  if (body.size() <= kErrorBodyShown) return text::ToValidUTF8(body);
  return text::ToValidUTF8(text::CutBytesOnBoundary(body, kErrorBodyShown)) + "...";
}

// Parameters are sorted by name, then by value, before encoding. Chat's query, count and freshness
// therefore always come out as count, freshness, query.
std::string searchURL(const std::string& base, std::vector<std::pair<std::string, std::string>> query) {
  std::sort(query.begin(), query.end());
  return base + "/search?" + net::FormEncode(query);
}

// Stops at the newest user message even when its trimmed text is empty. No user message also gives
// empty, and the worker answers that with a prompt instead of a search.
std::string lastUserQuery(const ChatRequest& request) {
  for (auto it = request.Messages.rbegin(); it != request.Messages.rend(); ++it) {
    if (it->Role == "user") return std::string(text::TrimSpace(it->Content));
  }
  return {};
}

// Holds everything the background search needs by value, so the task never reaches back into the
// Provider.
struct SearchJob {
  Context ctx;
  net::Client client;
  std::string url;
  std::string key;
  std::string query;
  std::string model;
  std::size_t maxBytes = 0;
};

Result<std::string> runSearch(const SearchJob& job) {
  net::Request request;
  request.url = job.url;
  request.headers.Set("X-API-Key", job.key);
  request.headers.Set("Accept", "application/json");
  request.headers.Set("User-Agent", std::string(net::kUserAgent));
  if (auto err = net::ValidateRequest(request)) return Wrap(err, "request build");
  // maxBytes caps the body that is read. The truncated flag checked below reports when the cap was
  // hit, so partial JSON is never decoded.
  auto response = job.client.Do(job.ctx, request, job.maxBytes);
  if (!response.ok()) {
    // The answer began but its body was cut short.
    if (response.error().Is(ErrorKind::UnexpectedEOF)) return Wrap(response.error(), "read response");
    return Wrap(response.error(), "You.com request");
  }
  if (response.value().truncated) {
    return Wrap(Error::New("answer larger than " + std::to_string(job.maxBytes) + " bytes"), "read response");
  }
  // Only 200 counts as success. Any other status, other 2xx included, becomes an error quoting the
  // body's start, e.g. "You.com 429: ...".
  if (response.value().status != 200) {
    return Error::New("You.com " + std::to_string(response.value().status) + ": " + cutForMessage(response.value().body));
  }
  auto parsed = parseSearchResponse(response.value().body);
  if (!parsed.ok()) return Wrap(parsed.err, "You.com parse");
  return formatResults(job.query, job.model, parsed.value.Hits, parsed.value.News);
}

}  // namespace

// Reads only the top-level "hits" and "news" lists. A body of just null decodes to an empty
// response and so renders as no results; any other non-object is InvalidInput.
Result<searchResponse> parseSearchResponse(std::string_view body) {
  auto decoded = json::Parse(body);
  if (!decoded.ok()) return decoded.error();
  const Json& root = decoded.value();
  searchResponse out;
  if (root.is_null()) return out;
  if (!root.is_object()) return typeError("answer", "an object");

  auto hits = objectList(root, "hits");
  if (!hits.ok()) return hits.error();
  for (const Json* item : hits.value()) {
    Hit hit;
    // Each field comes from the member of the same name, and an absent or null member leaves it
    // empty. A non-string fails the whole answer.
    for (auto [key, field] : {std::pair{"url", &hit.URL}, std::pair{"title", &hit.Title},
                              std::pair{"description", &hit.Description}, std::pair{"age", &hit.Age}}) {
      auto value = stringMember(*item, key, "hits");
      if (!value.ok()) return value.error();
      *field = std::move(value.value());
    }
    const Json& snippets = json::Get(*item, "snippets");
    if (!snippets.is_null()) {
      if (!snippets.is_array()) return typeError("hits.snippets", "a list");
      for (const auto& snippet : snippets) {
        if (!snippet.is_string()) return typeError("hits.snippets", "a list of strings");
        hit.Snippets.push_back(snippet.get<std::string>());
      }
    }
    out.Hits.push_back(std::move(hit));
  }

  auto news = objectList(root, "news");
  if (!news.ok()) return news.error();
  for (const Json* item : news.value()) {
    NewsItem entry;
    for (auto [key, field] : {std::pair{"url", &entry.URL}, std::pair{"title", &entry.Title},
                              std::pair{"description", &entry.Description}, std::pair{"age", &entry.Age}}) {
      auto value = stringMember(*item, key, "news");
      if (!value.ok()) return value.error();
      *field = std::move(value.value());
    }
    out.News.push_back(std::move(entry));
  }
  return out;
}

// Hits take precedence: news is shown only when there are no hits, and the not-found line only
// when both lists are empty. Any mode other than web or news leaves the label empty.
std::string formatResults(const std::string& query, const std::string& mode, const std::vector<Hit>& hits,
                          const std::vector<NewsItem>& news) {
  std::string label;
  if (mode == "web") label = "Web";
  if (mode == "news") label = "News";
  std::string out = "## " + label + " Search: «" + query + "»\n\n";
  if (!hits.empty()) {
    for (std::size_t i = 0; i < hits.size() && i < kResultsShown; ++i) {
      const auto& hit = hits[i];
      out += "### " + hit.Title + "\n" + hit.URL + "\n";
      if (!hit.Description.empty()) out += hit.Description + "\n";
      for (std::size_t s = 0; s < hit.Snippets.size() && s < kSnippetsShown; ++s) out += "> " + hit.Snippets[s] + "\n";
      out += "\n";
    }
  } else if (!news.empty()) {
    for (std::size_t i = 0; i < news.size() && i < kResultsShown; ++i) {
      const auto& item = news[i];
      out += "### " + item.Title + (item.Age.empty() ? "" : " (" + item.Age + ")") + "\n" + item.URL + "\n";
      if (!item.Description.empty()) out += item.Description + "\n";
      out += "\n";
    }
  } else {
    out += "_Результаты не найдены._";
  }
  return out;
}

// settings_ is declared before client_, so it is already filled when client_ reads its timeout
// here.
Provider::Provider(const std::string& apiKey, Settings settings)
    : settings_(std::move(settings)),
      client_(net::ClientOptions{.timeout = settings_.RequestTimeout}),
      apiKey_(apiKey) {}

void Provider::SetKey(const std::string& key) {
  std::lock_guard lock(mu_);
  apiKey_ = key;
}

std::string Provider::key() const {
  std::lock_guard lock(mu_);
  return apiKey_;
}

// An empty key fails without any network call. Otherwise one minimal search is sent and judged by
// status alone. 401 or 403 means a bad key, and anything under 400 passes. A 429, for example,
// gives "You.com API error: HTTP 429", and a transport failure returns as it is.
Error Provider::checkKey(const Context& ctx, const std::string& key) const {
  if (key.empty()) return Error::New("no API key set");
  net::Request request;
  request.url = searchURL(settings_.BaseURL, {{"query", "test"}, {"count", "1"}});
  request.headers.Set("X-API-Key", key);
  request.headers.Set("User-Agent", std::string(net::kUserAgent));
  if (auto err = net::ValidateRequest(request)) return err;
  // Only the status matters; the body is not waited for beyond a little.
  auto response = client_.Do(ctx, request, 64 * 1024);
  if (!response.ok()) return response.error();
  const int status = response.value().status;
  if (status == 401 || status == 403) return Error::New("invalid API key (HTTP " + std::to_string(status) + ")");
  if (status < 400) return {};
  return Error::New("You.com API error: HTTP " + std::to_string(status));
}

Error Provider::CheckHealth(const Context& ctx) { return checkKey(ctx, key()); }

Error Provider::ValidateKey(const Context& ctx, const std::string& key) { return checkKey(ctx, key); }

// A fixed list, with no network call. The id picks the freshness filter in Chat and the heading
// label in formatResults.
Result<std::vector<Model>> Provider::ListModels(const Context&) {
  return std::vector<Model>{
      {"web", "Web Search", 8192, "General web search"},
      {"news", "News Search", 8192, "Recent news articles"},
  };
}

Result<ChunkReceiver> Provider::Chat(const Context& ctx, const ChatRequest& request) {
  auto [sender, receiver] = MakeChunkChannel(32);
  SearchJob job{.ctx = ctx,
                .client = client_,
                .key = key(),
                .query = lastUserQuery(request),
                .model = request.Model,
                .maxBytes = settings_.MaxAnswerBytes};
  // count 5 matches kResultsShown. Only the news model adds freshness=week.
  std::vector<std::pair<std::string, std::string>> query = {{"query", job.query}, {"count", "5"}};
  if (request.Model == "news") query.emplace_back("freshness", "week");
  job.url = searchURL(settings_.BaseURL, std::move(query));
  // The worker holds copies of all it uses and closes the channel on every path.
  TaskPool::Shared().Submit([job = std::move(job), out = std::move(sender)] {
    ChatChunk chunk;
    chunk.Done = true;
    if (job.query.empty()) {
      chunk.Delta = "_Введите поисковый запрос._";
    } else {
      auto answer = runSearch(job);
      if (answer.ok()) {
        chunk.Delta = std::move(answer.value());
      } else {
        // Failures travel in the chunk's Err, because Chat has already handed out the receiver.
        chunk.Err = answer.error();
      }
    }
    // The one chunk goes out even after the request's context ended: a time limit is
    // reported to a reader that still listens, and the channel's room means it never waits.
    out.Send(Context::Background(), std::move(chunk));
  });
  return std::move(receiver);
}

std::shared_ptr<Provider> New(const std::string& apiKey) {
  Settings settings;
  settings.BaseURL = platform::HostURL("YOUCOM", DefaultBaseURL);
  return std::make_shared<Provider>(apiKey, std::move(settings));
}

}  // namespace zelvik::providers::youcom
