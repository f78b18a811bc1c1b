// The address check shared by every system's browser opener.
#include "platform/browser.h"

#include "core/text.h"

namespace zelvik::platform {

bool IsSafeHTTPURL(std::string_view url) {
  url = text::TrimSpace(url);
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme = text::ToLower(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") return false;
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return false;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    host = host.substr(1, close - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host.empty()) return false;
  // Control characters and spaces have no place in an address handed to another program.
  for (unsigned char c : url) {
    if (c < 0x21 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace zelvik::platform
