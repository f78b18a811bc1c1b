// Opening a link on Linux and other freedesktop systems (xdg-open) and on macOS (open).
#include <string>

#include "core/text.h"
#include "platform/browser.h"
#include "platform/process.h"

namespace zelvik::platform {

Error OpenBrowser(std::string_view url) {
  std::string address(text::TrimSpace(url));
  if (!IsSafeHTTPURL(address)) return Error::New("invalid URL for browser", ErrorKind::InvalidInput);
  for (const char* opener : {"xdg-open", "open"}) {
    ProcessOptions options;
    options.argv = {opener, address};
    if (StartDetached(options).ok()) return {};
  }
  return Error::New("could not open browser");
}

}  // namespace zelvik::platform
