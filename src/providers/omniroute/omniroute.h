// The OmniRoute router running on the user's machine: an OpenAI-compatible adapter at the
// router's address + "/v1". It needs no key, but sends one when one is stored.
#pragma once

#include "providers/presets/forwarding.h"

namespace zelvik::providers::omniroute {

// The router's address when none is stored: ZELVIK_OMNIROUTE_URL, else
// "http://localhost:20128".
std::string DefaultURL();

class Provider final : public presets::Forwarding, public Endpoint {
 public:
  Provider(std::shared_ptr<openaicompat::Adapter> inner, std::string url)
      : Forwarding(std::move(inner)), url_(std::move(url)) {}
  const std::string& URL() const { return url_; }
  // The router's own address (its models are under "/v1").
  std::string BaseURL() const override { return url_; }
  // When the router is not running, the picker offers to start it.
  Traits GetTraits() const override {
    Traits traits = Forwarding::GetTraits();
    traits.localServerCommand = {"omniroute", "--no-open"};
    return traits;
  }

 private:
  std::string url_;
};

// An empty `url` means DefaultURL().
std::shared_ptr<Provider> New(const std::string& url, const std::string& apiKey);

}  // namespace zelvik::providers::omniroute
