#include "providers/youcom/youcom.h"

#include <algorithm>
#include <utility>

#include "core/task_pool.h"
#include "core/text.h"
#include "net/json_http.h"
#include "platform/hosts.h"

namespace zelvik::providers::youcom {

namespace {

constexpr std::size_t kErrorBodyShown = 80;

std::string cutForMessage(std::string_view body) {
  if (body.size() <= kErrorBodyShown) return text::ToValidUTF8(body);
  return text::ToValidUTF8(text::CutBytesOnBoundary(body, kErrorBodyShown)) + "...";
}

std::string searchURL(const std::string& base, std::vector<std::pair<std::string, std::string>> query) {
  std::sort(query.begin(), query.end());
  return base + "/v1/search?" + net::FormEncode(query);
}

std::string lastUserQuery(const ChatRequest& request) {
  for (auto it = request.Messages.rbegin(); it != request.Messages.rend(); ++it) {
    if (it->Role == "user") return std::string(text::TrimSpace(it->Content));
  }
  return {};
}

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
  auto response = job.client.Do(job.ctx, request, job.maxBytes);
  if (!response.ok()) {
    // The answer began but its body was cut short.
    if (response.err.Is(ErrorKind::UnexpectedEOF)) return Wrap(response.err, "read response");
    return Wrap(response.err, "You.com request");
  }
  if (response.value.truncated) {
    return Wrap(Error::New("answer larger than " + std::to_string(job.maxBytes) + " bytes"), "read response");
  }
  if (response.value.status != 200) {
    return Error::New("You.com " + std::to_string(response.value.status) + ": " + cutForMessage(response.value.body));
  }
  auto parsed = parseSearchResponse(response.value.body);
  if (!parsed.ok()) return Wrap(parsed.err, "You.com parse");
  return formatResults(job.query, job.model, parsed.value);
}

}  // namespace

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

Error Provider::checkKey(const Context& ctx, const std::string& key) const {
  if (key.empty()) return Error::New("no API key set");
  net::Request request;
  request.url = searchURL(settings_.BaseURL, {{"query", "test"}, {"count", "1"}});
  request.headers.Set("X-API-Key", key);
  request.headers.Set("User-Agent", std::string(net::kUserAgent));
  if (auto err = net::ValidateRequest(request)) return err;
  // Only the status matters; the body is not waited for beyond a little.
  auto response = client_.Do(ctx, request, 64 * 1024);
  if (!response.ok()) return response.err;
  const int status = response.value.status;
  if (status == 401 || status == 403) return Error::New("invalid API key (HTTP " + std::to_string(status) + ")");
  if (status < 400) return {};
  return Error::New("You.com API error: HTTP " + std::to_string(status));
}

Error Provider::CheckHealth(const Context& ctx) { return checkKey(ctx, key()); }

Error Provider::ValidateKey(const Context& ctx, const std::string& key) { return checkKey(ctx, key); }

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
        chunk.Delta = std::move(answer.value);
      } else {
        chunk.Err = answer.err;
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
