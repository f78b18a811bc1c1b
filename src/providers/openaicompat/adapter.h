// A provider for any service that speaks the OpenAI-style chat-completions protocol:
// models at {base}/models, chat at {base}/chat/completions (JSON or an event stream),
// the key as a bearer token. One adapter is one configured service; the presets and
// user-defined OpenAI-style services are adapters.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "contract/provider.h"
#include "net/client.h"
#include "net/headers.h"
#include "providers/openaicompat/wire.h"

namespace zelvik::providers::openaicompat {

struct Config {
  std::string ID;
  std::string Name;
  providers::Kind Kind = KindChat;
  std::string BaseURL;  // up to and including the version path, no trailing "/"
  std::string APIKey;
  bool RequiresKey = false;
  bool IncludeNonChatModels = false;  // list every model, not only chat models
  net::ExtraHeaders ExtraHeaders;
  std::string KeyHint;  // how the service's keys begin (Traits::keyHint); "" when unknown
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
  // Tool definitions are sent as OpenAI-style functions.
  Traits GetTraits() const override {
    Traits traits;
    traits.takesTools = true;
    traits.keyHint = config_.KeyHint;
    return traits;
  }
  Error ValidateKey(const Context& ctx, const std::string& key) override;

  void SetKey(const std::string& key) override;
  Error PreflightModel(const Context& ctx, const std::string& model) override;

  const std::string& BaseURL() const { return config_.BaseURL; }

  // The headers of every request: the extra headers and the bearer key, when there is one.
  net::ExtraHeaders authHeaders() const;

 private:
  net::ExtraHeaders authHeadersFor(const std::string& key) const;
  Result<std::vector<ModelObject>> fetchModels(const Context& ctx, const std::string& key) const;

  const Config config_;  // APIKey here is only the initial key; apiKey_ is the current one
  const net::Client client_;
  mutable std::mutex keyMutex_;
  std::string apiKey_;
};

std::shared_ptr<Adapter> New(Config config);

// ": body" for a non-empty body, else nothing.
std::string formatBodySuffix(const std::string& body);

}  // namespace zelvik::providers::openaicompat
