// Marketplace search: one GET per page, the answer read whole, fixed texts for the
// statuses a user can do something about (daily limit, wrong key).
#include "skills/client.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/text.h"
#include "net/json_http.h"
#include "net/url.h"
#include "platform/folders.h"
#include "platform/hosts.h"
#include "store/secrets/secrets.h"

namespace zelvik::skills {

namespace {

// Fallback for both the API host and the web host when HostURL finds no setting for them.
constexpr const char* defaultHost = "https://skillsmp.com";

// Search answers are a page of short records; anything past this is not an answer.
constexpr std::size_t maxBodyBytes = 16 << 20;

// The query string with its keys in alphabetical order.
std::string queryString(std::vector<std::pair<std::string, std::string>> params) {
  // Pairs sort by key, then value, so the URL does not depend on insertion order. Search's keys
  // come out as category, limit, page, q, sortBy.
  std::sort(params.begin(), params.end());
  return net::FormEncode(params);
}

}  // namespace

std::string APIBaseURL() { return platform::HostURL("SKILLSMP", defaultHost); }
std::string WebBaseURL() { return platform::HostURL("SKILLSMP_WEB", defaultHost); }

std::string SkillPageURL(std::string_view slug) { return WebBaseURL() + "/skills/" + net::EscapePathSegment(slug); }
std::string APIKeyPageURL() { return WebBaseURL() + "/settings/api"; }

std::string StoredAPIKey() {
  auto key = store::secrets::Get(APIKeySecret);
  // A failed read counts as no key: the result is empty, and a Client built with it sends no
  // Authorization header.
  if (!key.ok()) return {};
  return std::string(text::TrimSpace(key.value()));
}

Client::Client(std::string apiKey)
    : apiKey_(std::move(apiKey)),
      baseURL_(APIBaseURL()),
      http_(net::ClientOptions{.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(Timeout)}) {}

Result<SearchResult> Client::Search(const Context& ctx, std::string_view query, const SearchOpts& opts) const {
  // Defaults fill gaps: an empty query becomes "*", a page of 0 or less becomes 1, and an empty
  // sort becomes "recent". The page size is always pageLimit.
  std::vector<std::pair<std::string, std::string>> params = {
      {"q", query.empty() ? std::string("*") : std::string(query)},
      {"page", std::to_string(opts.Page > 0 ? opts.Page : 1)},
      {"limit", std::to_string(pageLimit)},
      {"sortBy", opts.SortBy.empty() ? std::string("recent") : opts.SortBy},
  };
  if (!opts.Category.empty()) params.emplace_back("category", opts.Category);
  return doSearch(ctx, baseURL_ + "/api/v1/skills/search?" + queryString(std::move(params)));
}

Result<SearchResult> Client::AISearch(const Context& ctx, std::string_view query) const {
  return doSearch(ctx, baseURL_ + "/api/v1/skills/ai-search?" + queryString({{"q", std::string(query)}}));
}

Result<SearchResult> Client::doSearch(const Context& ctx, const std::string& url) const {
  net::Request request;
  request.method = "GET";
  request.url = url;
  // The header is set only when there is a key, which allows anonymous browsing.
  if (!apiKey_.empty()) request.headers.Set("Authorization", "Bearer " + apiKey_);
  request.headers.Set("User-Agent", "zelvik/skillsmp");
  if (Error err = net::ValidateRequest(request)) return Wrap(err, "skillsmp: build request");

  // The body is capped at maxBodyBytes. A truncated answer is rejected below rather than parsed in
  // part.
  auto response = http_.Do(ctx, request, maxBodyBytes);
  if (!response.ok()) return Wrap(response.error(), "skillsmp: request failed");
  if (response.value().truncated) {
    return Error::New("skillsmp: read body: answer larger than " + std::to_string(maxBodyBytes) + " bytes");
  }

  // 429 and 401 get fixed texts telling the user what to do. Any other non-200 status reports only
  // its number.
  switch (response.value().status) {
    case 200:
      break;
    case 429:
      return Error::New("skillsmp: дневной лимит запросов исчерпан (429). Добавьте API ключ в Settings");
    case 401:
      return Error::New("skillsmp: неверный API ключ (401)");
    default:
      return Error::New("skillsmp: HTTP " + std::to_string(response.value().status));
  }

  auto parsed = json::Parse(response.value().body);
  if (!parsed.ok()) return Wrap(parsed.err, "skillsmp: parse JSON");
  // The object shape is tried first. If both shapes fail, the error reported is the one from the
  // object parse.
  auto result = SearchResultFromJSON(parsed.value);
  if (result.ok()) return result;
  // Some deployments answer with the bare list.
  auto list = SkillListFromJSON(parsed.value);
  if (!list.ok()) return Wrap(result.err, "skillsmp: parse JSON");
  SearchResult bare;
  bare.Success = true;
  // A bare list has no totals, so Total is its length and Success is set to true.
  bare.Total = static_cast<long long>(list.value.size());
  bare.Data = std::move(list.value);
  return bare;
}

}  // namespace zelvik::skills
