#include "providers/groq/groq.h"

namespace zelvik::providers::groq {

std::shared_ptr<Provider> New(const std::string& apiKey) {
  openaicompat::Config config;
  config.ID = "groq";
  config.Name = "Groq Cloud";
  config.Kind = KindChat;
  config.BaseURL = presets::BaseURLSetting("ZELVIK_GROQ_URL", DefaultBaseURL);
  config.APIKey = apiKey;
  config.RequiresKey = true;
  return std::make_shared<Provider>(openaicompat::New(std::move(config)));
}

Result<std::vector<Model>> Provider::ListModels(const Context& ctx) {
  auto models = inner_->ListModels(ctx);
  if (!models.ok()) return Error::WithText(models.err, "Не удалось загрузить модели Groq: " + models.err.Message());
  if (models.value.empty()) {
    return Error::New("Список моделей пуст (возможно, ключ недействителен или нет доступа к моделям)");
  }
  return models;
}

}  // namespace zelvik::providers::groq
