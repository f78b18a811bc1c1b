/*
 * Builds the Groq provider as a forwarding wrapper around an OpenAI-compatible adapter. Its
 * configuration comes from the shared keyed-chat preset. Model listing adds one rule on top of the
 * adapter: a successful but empty list is reported as an error.
 */
#include "providers/groq/groq.h"

namespace zelvik::providers::groq {

std::shared_ptr<Provider> New(const std::string& apiKey) {
  return std::make_shared<Provider>(
      openaicompat::New(presets::KeyedChatConfig("groq", "Groq Cloud", "GROQ", DefaultBaseURL, apiKey)));
}

Result<std::vector<Model>> Provider::ListModels(const Context& ctx) {
  auto models = inner_->ListModels(ctx);
  // A failed listing keeps its original error and only gains a Groq-specific text that carries the
  // inner message.
  if (!models.ok()) return Error::WithText(models.error(), "Не удалось загрузить модели Groq: " + models.error().Message());
  // An empty list is still an error here, so callers that only check ok() never accept a key that
  // can see no models.
  if (models.value().empty()) {
    return Error::New("Список моделей пуст (возможно, ключ недействителен или нет доступа к моделям)");
  }
  return models;
}

}  // namespace zelvik::providers::groq
