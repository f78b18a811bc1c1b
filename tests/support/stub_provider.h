// A configurable provider for tests of code that only needs the contract.
#pragma once

#include <functional>
#include <string>

#include "contract/provider.h"

namespace zelvik::testing {

// Chat and health answers come from the public std::function members, so each test scripts only
// what it uses; the other overrides return fixed values.
class StubProvider : public providers::Provider {
 public:
  StubProvider(std::string id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}

  // By default every context gets a default-constructed Error back.
  std::function<Error(const Context&)> health = [](const Context&) { return Error(); };
  std::function<Result<providers::ChunkReceiver>(const Context&, const providers::ChatRequest&)> chat;

  // Without a scripted chat, the call returns the error "no chat" instead of invoking an empty
  // std::function.
  Result<providers::ChunkReceiver> Chat(const Context& ctx, const providers::ChatRequest& r) override {
    if (chat) return chat(ctx, r);
    return Error::New("no chat");
  }
  Error CheckHealth(const Context& ctx) override { return health(ctx); }
  std::string ID() const override { return id_; }
  providers::Kind GetKind() const override { return providers::KindChat; }
  Result<std::vector<providers::Model>> ListModels(const Context&) override { return std::vector<providers::Model>{}; }
  std::string Name() const override { return name_; }
  bool RequiresKey() const override { return false; }
  Error ValidateKey(const Context&, const std::string&) override { return {}; }

 private:
  std::string id_;
  std::string name_;
};

}  // namespace zelvik::testing
