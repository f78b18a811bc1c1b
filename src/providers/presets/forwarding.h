// A provider that forwards every operation to one OpenAI-compatible adapter: the shape of
// the preset services, which differ from the adapter only in configuration and in the
// odd operation they override.
#pragma once

#include <memory>
#include <string>

#include "providers/openaicompat/adapter.h"

namespace zelvik::providers::presets {

class Forwarding : public Provider, public KeyHolder, public ModelPreflight {
 public:
  explicit Forwarding(std::shared_ptr<openaicompat::Adapter> inner) : inner_(std::move(inner)) {}

  Result<ChunkReceiver> Chat(const Context& ctx, const ChatRequest& request) override {
    return inner_->Chat(ctx, request);
  }
  Error CheckHealth(const Context& ctx) override { return inner_->CheckHealth(ctx); }
  std::string ID() const override { return inner_->ID(); }
  Kind GetKind() const override { return inner_->GetKind(); }
  Result<std::vector<Model>> ListModels(const Context& ctx) override { return inner_->ListModels(ctx); }
  std::string Name() const override { return inner_->Name(); }
  bool RequiresKey() const override { return inner_->RequiresKey(); }
  Traits GetTraits() const override { return inner_->GetTraits(); }
  // The adapter checks the candidate with its own request; the stored key stays as it is.
  Error ValidateKey(const Context& ctx, const std::string& key) override { return inner_->ValidateKey(ctx, key); }
  void SetKey(const std::string& key) override { inner_->SetKey(key); }
  Error PreflightModel(const Context& ctx, const std::string& model) override {
    return inner_->PreflightModel(ctx, model);
  }

  const std::shared_ptr<openaicompat::Adapter>& Inner() const { return inner_; }

 protected:
  std::shared_ptr<openaicompat::Adapter> inner_;
};

// The adapter configuration of a keyed chat preset: its identity, its base address
// (the host setting `hostName`, see platform::HostURL, with `defaultURL` as default), the
// key and how the service's keys begin.
openaicompat::Config KeyedChatConfig(const std::string& id, const std::string& name, const char* hostName,
                                     const std::string& defaultURL, const std::string& apiKey,
                                     const std::string& keyHint);

}  // namespace zelvik::providers::presets
