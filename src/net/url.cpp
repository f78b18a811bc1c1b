/*
 * Checks and escapes addresses by plain string scanning, without a URL parser. IsHTTPURL validates
 * the scheme, the host labels or a bracketed IPv6 host, and the port. IsLoopbackHTTP accepts only
 * plain-http addresses that point at this machine, and EscapePathSegment percent-encodes one path
 * value. Both address checks cut the authority at the first "/", "?" or "#" and reject any "@".
 */
#include "net/url.h"

#include <algorithm>
#include <cctype>

#include "core/text.h"

namespace zelvik::net {

namespace {

// An empty string is not digits, so a bare ":" with no port fails every check that uses this.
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
    // The part has at most three digits here, so stoi can neither throw nor overflow.
    const int value = std::stoi(std::string(part));
    if (value > 255) return false;
    if (parts == 0) first = value;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4 && first == 127;
}

}  // namespace

std::string EscapePathSegment(std::string_view segment) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : segment) {
    // The dot test is on the whole segment, so "a.b" keeps its dot while "." becomes "%2E" and
    // ".." becomes "%2E%2E".
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '~' || (c == '.' && segment != "." && segment != "..")) {
      out += static_cast<char>(c);
    } else {
      // Every other byte, UTF-8 bytes included, is encoded on its own, e.g. 0xC3 gives "%C3".
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool IsHTTPURL(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else {
    return false;
  }
  // This runs over the whole address, so a space or control byte in the path or query also rejects
  // it.
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) return false;
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    // A "]" at index 3 or more leaves at least two characters inside the brackets, as in "[::]".
    if (close == std::string_view::npos || close < 3) return false;
    host = authority.substr(1, close - 1);
    auto addressChar = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; };
    // Only hex digits, ":" and "." are allowed inside the brackets; the shape of the IPv6 address
    // is not checked further.
    if (!std::all_of(host.begin(), host.end(), addressChar)) return false;
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
      if (port.empty()) return false;
    }
  } else {
    // The first ":" splits off the port, so "a:b:c" gives the port "b:c", which the digit check
    // below rejects.
    if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (port.empty()) return false;
    }
    // Labels of letters, digits, "-" and "_", none empty, none beginning or ending with "-".
    std::string_view labels = host;
    while (true) {
      const auto dot = labels.find('.');
      const std::string_view label = labels.substr(0, dot);
      // An empty label catches an empty host, a leading or trailing dot and "..". Each label is
      // capped at 63 bytes.
      if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
      auto labelChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; };
      if (!std::all_of(label.begin(), label.end(), labelChar)) return false;
      if (dot == std::string_view::npos) break;
      labels.remove_prefix(dot + 1);
    }
  }
  if (!port.empty() &&
      (!Digits(port) || port.size() > 5 || std::stoi(std::string(port)) < 1 || std::stoi(std::string(port)) > 65535)) {
    return false;
  }
  return true;
}

bool IsLoopbackHTTP(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  // Only plain http is accepted, compared case-sensitively, so an https address is never reported
  // as loopback.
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
    // The bracketed host is compared whole, so only the literal "[::1]" passes and other spellings
    // of that address do not.
    host = authority.substr(0, close + 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      // A port here need only be digits; no range is checked.
      if (!Digits(port)) return false;
    }
    return host == "[::1]";
  }
  if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (!Digits(port)) return false;
  }
  // Lower-cased so "LOCALHOST" matches, while a name such as "localhost.example" does not.
  return text::ToLower(host) == "localhost" || IsLoopbackIPv4(host);
}

}  // namespace zelvik::net
