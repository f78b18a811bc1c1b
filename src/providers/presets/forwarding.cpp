#include "providers/presets/forwarding.h"

#include "core/text.h"
#include "platform/folders.h"

namespace zelvik::providers::presets {

std::string BaseURLSetting(const char* envName, const std::string& fallback) {
  std::string url(text::TrimSpace(platform::GetEnv(envName)));
  if (url.empty()) url = fallback;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace zelvik::providers::presets
