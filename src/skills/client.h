// The SkillsMP marketplace client: keyword and semantic search over its HTTP API. The
// API and web hosts are settings (ZELVIK_SKILLSMP_URL, ZELVIK_SKILLSMP_WEB_URL) so tests
// and mirrors can point them elsewhere; the API key lives in the secrets store.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "net/client.h"
#include "skills/skill.h"

namespace zelvik::skills {

// The secrets-store entry holding the marketplace key.
inline constexpr const char* APIKeySecret = "skillsmp/api_key";

// The marketplace's API host and web host, without a trailing "/".
std::string APIBaseURL();
std::string WebBaseURL();

// The marketplace page of a skill: the web host + "/skills/" + the slug as one escaped
// path segment.
std::string SkillPageURL(std::string_view slug);
// Where the user gets a key: the web host + "/settings/api".
std::string APIKeyPageURL();

// The stored marketplace key, trimmed; empty when none is stored.
std::string StoredAPIKey();

// The marketplace refused a search made without a key (401 or 403): browsing there needs
// one. Found through any wrapping with Error::As<KeyNeededError>().
struct KeyNeededError {
  int status = 0;
  std::string Message() const;
};

class Client {
 public:
  // The total time limit of one request.
  static constexpr std::chrono::seconds Timeout{10};

  // The API host is read once, here. Without a key no Authorization header is sent, so
  // the marketplace can be browsed where it allows that.
  explicit Client(std::string apiKey);

  Result<SearchResult> Search(const Context& ctx, std::string_view query, const SearchOpts& opts) const;
  // The marketplace's semantic search (the skills screen does not use it).
  Result<SearchResult> AISearch(const Context& ctx, std::string_view query) const;

 private:
  Result<SearchResult> doSearch(const Context& ctx, const std::string& url) const;

  std::string apiKey_;
  std::string baseURL_;
  net::Client http_;
};

inline Client New(std::string apiKey) { return Client(std::move(apiKey)); }

}  // namespace zelvik::skills
