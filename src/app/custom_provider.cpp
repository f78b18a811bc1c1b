// Forwarding to the inner adapter.
#include "app/custom_provider.h"

#include "core/text.h"

namespace zelvik::app {

using namespace store::services;

// Holds the adapter and the entry; most methods forward to the adapter unchanged.
CustomProvider::CustomProvider(providers::ProviderPtr inner, ServiceEntry entry)
    : inner_(std::move(inner)), entry_(std::move(entry)) {}

Result<providers::ChunkReceiver> CustomProvider::Chat(const Context& ctx, const providers::ChatRequest& request) {
  return inner_->Chat(ctx, request);
}

Error CustomProvider::CheckHealth(const Context& ctx) { return inner_->CheckHealth(ctx); }

std::string CustomProvider::ID() const { return inner_->ID(); }

providers::Kind CustomProvider::GetKind() const { return inner_->GetKind(); }
providers::Traits CustomProvider::GetTraits() const { return inner_->GetTraits(); }

Result<std::vector<providers::Model>> CustomProvider::ListModels(const Context& ctx) {
  // The manual list only wins when the entry's source is manual and the list is non-empty; an
  // empty manual list falls back to asking the service.
  if (entry_.Models.Source == ModelSourceManual && !entry_.Models.Manual.empty()) {
    std::vector<providers::Model> models;
    // Each id fills the first two fields, the rest are left zero and empty.
    for (const auto& id : entry_.Models.Manual) models.push_back(providers::Model{id, id, 0, ""});
    return models;
  }
  auto models = inner_->ListModels(ctx);
  // A failure is wrapped with the quoted service id; success passes through.
  if (!models.ok()) return Wrap(models.error(), "custom service " + text::Quote(entry_.ID) + ": cannot load models");
  return models;
}

std::string CustomProvider::Name() const { return inner_->Name(); }

bool CustomProvider::RequiresKey() const { return inner_->RequiresKey(); }

Error CustomProvider::ValidateKey(const Context& ctx, const std::string& key) { return inner_->ValidateKey(ctx, key); }

void CustomProvider::SetKey(const std::string& key) {
  // A service that takes no key never sends one, whatever is stored under its name.
  if (entry_.Auth.Mode != AuthModeAPIKey) return;
  // An adapter without KeyHolder keeps no key.
  if (auto setter = providers::As<providers::KeyHolder>(inner_)) setter->SetKey(key);
}

Error CustomProvider::PreflightModel(const Context& ctx, const std::string& model) {
  // Forwards only when the adapter implements ModelPreflight.
  if (auto preflighter = providers::As<providers::ModelPreflight>(inner_))
    return preflighter->PreflightModel(ctx, model);
  return {};
}

// The entry's secret key name as stored, with no fallback applied here.
std::string CustomProvider::SecretKeyRef() const { return entry_.Auth.SecretKey; }

}  // namespace zelvik::app
