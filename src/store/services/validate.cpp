// Entry validation and base-address cleaning.
#include "store/services/validate.h"

#include <algorithm>

#include "core/text.h"

namespace zelvik::store::services {

namespace {

bool Digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsLoopbackIPv4(std::string_view host) {
  int parts = 0;
  int first = -1;
  while (true) {
    const auto dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    if (!Digits(part) || part.size() > 3) return false;
    const int value = std::stoi(std::string(part));
    if (value > 255) return false;
    if (parts == 0) first = value;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4 && first == 127;
}

bool StripSuffix(std::string& s, std::string_view suffix) {
  if (s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0) {
    s.erase(s.size() - suffix.size());
    return true;
  }
  return false;
}

}  // namespace

bool ValidID(std::string_view id) {
  if (id.size() < 2 || id.size() > 64) return false;
  auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!lowerOrDigit(id.front())) return false;
  return std::all_of(id.begin() + 1, id.end(), [&](char c) { return lowerOrDigit(c) || c == '_' || c == '-'; });
}

bool IsLoopbackHTTP(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  if (url.substr(0, scheme.size()) != scheme) return false;
  std::string_view authority = url.substr(scheme.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // "http://localhost@example.com" is a request to example.com.
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      if (!Digits(port)) return false;
    }
    return host == "[::1]";
  }
  if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (!Digits(port)) return false;
  }
  return text::ToLower(host) == "localhost" || IsLoopbackIPv4(host);
}

std::string NormalizeBaseURL(std::string_view input) {
  std::string url(text::TrimSpace(input));
  if (url.empty()) return url;
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) url = "https://" + url;
  StripSuffix(url, "/");
  for (std::string_view suffix : {"/v1/messages", "/chat/completions", "/completions", "/models", "/messages"}) {
    StripSuffix(url, suffix);
  }
  StripSuffix(url, "/");
  return url;
}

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
  const bool secure = url.rfind("https://", 0) == 0 && url.size() > std::string_view("https://").size();
  if (!secure && !IsLoopbackHTTP(url)) {
    return Error::New("base URL must use https:// (or http://localhost for local proxies)", ErrorKind::InvalidInput);
  }
  return {};
}

}  // namespace zelvik::store::services
