// The AgentRouter service: an OpenAI-compatible adapter that identifies itself as the
// client type the service accepts, turns the service's "unauthorized client" refusals into
// a readable error, and checks keys more forgivingly (its model listing may refuse a key
// that chat accepts).
#pragma once

#include <string>

#include "contract/errors.h"
#include "providers/presets/forwarding.h"

namespace zelvik::providers::agentrouter {

// The default base address; ZELVIK_AGENTROUTER_URL overrides it.
inline constexpr const char* DefaultBaseURL = "https://agentrouter.org/v1";

// The client-identification headers sent with every request.
struct ClientHeaders {
  std::string Originator = "codex_cli_rs";
  std::string Version = "0.101.0";
  std::string UserAgent = "codex_cli_rs/0.101.0 (Mac OS 26.0.1; arm64) Apple_Terminal/464";
};

// No error stays none; an "unauthorized client" refusal becomes UnauthorizedClientError.
Error wrapErr(const Error& err);
bool isAuthLikeErr(const Error& err);

// Models tried by the forgiving key checks, in order.
const std::vector<std::string>& preflightModels();
const std::vector<std::string>& keyAcceptanceModels();

class Provider final : public presets::Forwarding {
 public:
  Provider(const std::string& apiKey, ClientHeaders headers);

  Result<ChunkReceiver> Chat(const Context& ctx, const ChatRequest& request) override;
  Error CheckHealth(const Context& ctx) override;
  Error ValidateKey(const Context& ctx, const std::string& key) override;
  void SetKey(const std::string& key) override;
  Error PreflightModel(const Context& ctx, const std::string& model) override;

  // The first success of a preflight over preflightModels() with `key`, else the last failure.
  Error preflightAnyModel(const Context& ctx, const std::string& key) const;
  // Whether some model of keyAcceptanceModels() accepts `key` (a failure that is not about
  // authorisation counts as accepted, with that failure).
  bool keyAcceptedByPreflight(const Context& ctx, const std::string& key, Error& lastErr) const;

 private:
  std::shared_ptr<openaicompat::Adapter> newAdapter(const std::string& key) const;
  std::string currentKey() const;

  ClientHeaders headers_;
  mutable std::mutex keyMutex_;
  std::string apiKey_;
};

std::shared_ptr<Provider> New(const std::string& apiKey, ClientHeaders headers = {});

}  // namespace zelvik::providers::agentrouter
