// Entry validation and base-address cleaning.
#include "store/services/validate.h"

#include <algorithm>
#include <cctype>

#include "core/text.h"

namespace zelvik::store::services {

namespace {

// Removes one occurrence from the end and reports whether it did; an empty suffix matches and
// removes nothing.
bool StripSuffix(std::string& s, std::string_view suffix) {
  if (s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0) {
    s.erase(s.size() - suffix.size());
    return true;
  }
  return false;
}

}  // namespace

// Checks 2 to 64 characters, the first a lowercase ASCII letter or digit and the rest also
// allowing _ and -; "my-proxy" passes, "-x" and "A1" fail.
bool ValidID(std::string_view id) {
  if (id.size() < 2 || id.size() > 64) return false;
  auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!lowerOrDigit(id.front())) return false;
  return std::all_of(id.begin() + 1, id.end(), [&](char c) { return lowerOrDigit(c) || c == '_' || c == '-'; });
}

std::string NormalizeBaseURL(std::string_view input) {
  std::string url(text::TrimSpace(input));
  if (url.empty()) return url;
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) url = "https://" + url;
  StripSuffix(url, "/");
  // The suffixes are tried once each in this order; "x/v1/messages" loses "/v1/messages", while
  // "x/messages" loses only "/messages".
  for (std::string_view suffix : {"/v1/messages", "/chat/completions", "/completions", "/models", "/messages"}) {
    StripSuffix(url, suffix);
  }
  StripSuffix(url, "/");
  return url;
}

// Commas, semicolons and white space all separate; empty pieces and repeats are dropped, keeping
// first order, so "a, b;a  c" gives a, b, c.
std::vector<std::string> ParseModelList(std::string_view text) {
  std::vector<std::string> models;
  std::string current;
  auto finish = [&] {
    if (!current.empty() && std::find(models.begin(), models.end(), current) == models.end()) models.push_back(current);
    current.clear();
  };
  for (char c : text) {
    if (c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c))) {
      finish();
    } else {
      current += c;
    }
  }
  finish();
  return models;
}

// Checks are made in order, and the first failure is returned: ID, trimmed name, trimmed base URL,
// then the normalized URL's form and scheme.
Error ValidateEntry(const ServiceEntry& entry) {
  if (!ValidID(entry.ID)) {
    return Error::New(
        "invalid id " + text::Quote(entry.ID) + ": use lowercase letters, digits, hyphens, underscores (2-64 chars)",
        ErrorKind::InvalidInput);
  }
  if (text::TrimSpace(entry.Name).empty()) return Error::New("display name is required", ErrorKind::InvalidInput);
  if (text::TrimSpace(entry.Transport.BaseURL).empty()) {
    return Error::New("base URL is required", ErrorKind::InvalidInput);
  }
  const std::string url = NormalizeBaseURL(entry.Transport.BaseURL);
  if (!net::IsHTTPURL(url)) {
    return Error::New("invalid base URL " + text::Quote(url) + ": expected http(s)://host[:port][/path]",
                      ErrorKind::InvalidInput);
  }
  const bool secure = url.rfind("https://", 0) == 0 && url.size() > std::string_view("https://").size();
  // Plain http passes only when IsLoopbackHTTP accepts the URL.
  if (!secure && !IsLoopbackHTTP(url)) {
    return Error::New("base URL must use https:// (or http://localhost for local proxies)", ErrorKind::InvalidInput);
  }
  return {};
}

}  // namespace zelvik::store::services
