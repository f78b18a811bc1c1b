// The "cliproxy" provider: Claude and Gemini models through a local CLIProxyAPI signed in
// to Antigravity. A thin layer over the Anthropic-style adapter pointed at the proxy, with
// a fixed model list for when the proxy lists none, old model names mapped to current
// ones, and errors that say the proxy is not running instead of a bare refused connection.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "contract/provider.h"
#include "providers/anthropiccompat/adapter.h"
#include "providers/cliproxy/manager.h"

namespace zelvik::providers::cliproxy {

const std::vector<Model>& fallbackModels();

// An old model ID's current one; any other ID unchanged.
std::string resolveModelAlias(std::string_view id);

// A failure to reach the proxy at all.
bool isConnRefused(const Error& err);

class Provider final : public providers::Provider, public KeyHolder, public ModelPreflight, public Endpoint {
 public:
  explicit Provider(Settings settings);

  Result<ChunkReceiver> Chat(const Context& ctx, const ChatRequest& request) override;
  Error CheckHealth(const Context& ctx) override;
  std::string ID() const override { return "cliproxy"; }
  providers::Kind GetKind() const override { return KindChat; }
  Result<std::vector<Model>> ListModels(const Context& ctx) override;
  std::string Name() const override { return "CLIProxy / Antigravity"; }
  bool RequiresKey() const override { return false; }
  // The proxy is installed and signed in through its setup screen first.
  Traits GetTraits() const override {
    Traits traits;
    traits.signIn = SignIn::LocalProxy;
    return traits;
  }
  // The proxy's key is a setting, not something the user types: both are no-ops.
  Error ValidateKey(const Context&, const std::string&) override { return {}; }
  void SetKey(const std::string&) override {}
  Error PreflightModel(const Context& ctx, const std::string& model) override;
  std::string BaseURL() const override { return baseURL_; }

  // Whether the base URL came from the user's setting.
  bool Custom() const { return custom_; }
  // The manager for this provider's proxy (same address and credentials).
  std::shared_ptr<Manager> GetManager() const { return manager_; }

 private:
  std::shared_ptr<anthropiccompat::Adapter> adapter_;
  std::shared_ptr<Manager> manager_;
  bool custom_ = false;
  std::string baseURL_;
};

// `settings.BaseURL` empty means the default address.
std::shared_ptr<Provider> New(Settings settings = {});

}  // namespace zelvik::providers::cliproxy
