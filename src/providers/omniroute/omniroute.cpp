/*
 * Builds the OmniRoute provider for a router on the user's machine. The stored or default address
 * is normalised, the adapter is pointed at its "/v1" path, and the bare address is kept on the
 * provider.
 */
#include "providers/omniroute/omniroute.h"

#include "platform/hosts.h"

namespace zelvik::providers::omniroute {

std::string DefaultURL() { return platform::HostURL("OMNIROUTE", "http://localhost:20128"); }

std::shared_ptr<Provider> New(const std::string& url, const std::string& apiKey) {
  // An empty url means the default address, which the host lookup resolves from OMNIROUTE with
  // localhost:20128 as the fallback.
  std::string address = url.empty() ? DefaultURL() : url;
  while (!address.empty() && address.back() == '/') address.pop_back();
  openaicompat::Config config;
  config.ID = "omniroute";
  config.Name = "OmniRoute (" + address + ")";
  config.Kind = KindLocalProxy;
  config.BaseURL = address + "/v1";
  config.APIKey = apiKey;
  // No key is required, but a stored one is still passed in APIKey and sent.
  config.RequiresKey = false;
  return std::make_shared<Provider>(openaicompat::New(std::move(config)), address);
}

}  // namespace zelvik::providers::omniroute
