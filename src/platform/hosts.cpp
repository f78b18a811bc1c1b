#include "platform/hosts.h"

#include "core/text.h"
#include "platform/folders.h"

namespace zelvik::platform {

std::string HostVariable(std::string_view name) { return "ZELVIK_" + std::string(name) + "_URL"; }

std::string HostURL(std::string_view name, std::string_view fallback) {
  std::string url(text::TrimSpace(GetEnv(HostVariable(name).c_str())));
  if (url.empty()) url = std::string(text::TrimSpace(fallback));
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace zelvik::platform
