// A provider for services that speak the Anthropic-style messages protocol: models at
// {base}/v1/models, answers at {base}/v1/messages as an event stream, the key in an
// x-api-key header. Text only: tools are not passed to the service. The local proxy and
// user-defined Anthropic-style services are built on it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "contract/provider.h"
#include "core/json.h"
#include "net/client.h"
#include "net/headers.h"

namespace zelvik::providers::anthropiccompat {

inline constexpr const char* kAnthropicVersion = "2023-06-01";

struct Config {
  std::string ID;
  std::string Name;
  providers::Kind Kind = KindChat;
  std::string BaseURL;
  std::string APIKey;
  bool RequiresKey = false;
  net::ExtraHeaders ExtraHeaders;
};

class Adapter final : public Provider, public KeyHolder, public ModelPreflight {
 public:
  explicit Adapter(Config config);

  Result<ChunkReceiver> Chat(const Context& ctx, const ChatRequest& request) override;
  Error CheckHealth(const Context& ctx) override;
  std::string ID() const override { return config_.ID; }
  providers::Kind GetKind() const override { return config_.Kind; }
  Result<std::vector<Model>> ListModels(const Context& ctx) override;
  std::string Name() const override { return config_.Name; }
  bool RequiresKey() const override { return config_.RequiresKey; }
  Error ValidateKey(const Context& ctx, const std::string& key) override;

  // Stores the key trimmed of white space.
  void SetKey(const std::string& key) override;
  Error PreflightModel(const Context& ctx, const std::string& model) override;

  // The normalised base address.
  const std::string& BaseURL() const { return config_.BaseURL; }

  net::ExtraHeaders headers() const;

 private:
  net::ExtraHeaders headersFor(const std::string& key) const;
  std::string currentKey() const;
  Result<Json> fetchModels(const Context& ctx, const std::string& key) const;

  Config config_;  // BaseURL normalised; APIKey only the initial key
  const net::Client client_;
  mutable std::mutex keyMutex_;
  std::string apiKey_;
};

std::shared_ptr<Adapter> New(Config config);

}  // namespace zelvik::providers::anthropiccompat
