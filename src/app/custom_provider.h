// The provider registered for a user-defined service: the OpenAI-style or Anthropic-style
// adapter that talks to it, plus what the entry adds (a manual model list, the secrets key
// its API key lives under).
#pragma once

#include "contract/provider.h"
#include "store/services/config.h"

namespace zelvik::app {

class CustomProvider final : public providers::Provider,
                             public providers::KeyHolder,
                             public providers::ModelPreflight,
                             public providers::KeyReference {
 public:
  CustomProvider(providers::ProviderPtr inner, store::services::ServiceEntry entry);

  Result<providers::ChunkReceiver> Chat(const Context& ctx, const providers::ChatRequest& request) override;
  Error CheckHealth(const Context& ctx) override;
  std::string ID() const override;
  providers::Kind GetKind() const override;
  // A manual list is answered without any request; otherwise the service is asked.
  Result<std::vector<providers::Model>> ListModels(const Context& ctx) override;
  std::string Name() const override;
  bool RequiresKey() const override;
  providers::Traits GetTraits() const override;
  Error ValidateKey(const Context& ctx, const std::string& key) override;

  void SetKey(const std::string& key) override;                                 // when the adapter takes one
  Error PreflightModel(const Context& ctx, const std::string& model) override;  // success when not offered
  std::string SecretKeyRef() const override;  // may be empty: the identifier is used then

  const store::services::ServiceEntry& Entry() const { return entry_; }
  const providers::ProviderPtr& Inner() const { return inner_; }

 private:
  const providers::ProviderPtr inner_;
  const store::services::ServiceEntry entry_;
};

}  // namespace zelvik::app
