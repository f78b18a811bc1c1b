// Opening a link on Windows through the URL handler of url.dll.
#include <string>

#include "core/text.h"
#include "platform/browser.h"
#include "platform/process.h"

namespace zelvik::platform {

Error OpenBrowser(std::string_view url) {
  std::string address(text::TrimSpace(url));
  if (!IsSafeHTTPURL(address)) return Error::New("invalid URL for browser", ErrorKind::InvalidInput);
  ProcessOptions options;
  options.argv = {"rundll32", "url.dll,FileProtocolHandler", address};
  if (StartDetached(options).ok()) return {};
  return Error::New("could not open browser");
}

}  // namespace zelvik::platform
