/*
 * Turns the caller's conversation into the parts of an Anthropic-style messages body, and
 * normalises base addresses and model ids for comparison.
 */
#include "providers/anthropiccompat/convert.h"

#include "core/text.h"
#include "providers/openaicompat/model_id.h"

namespace zelvik::providers::anthropiccompat {

std::string normalizeBaseURL(std::string_view address) {
  std::string_view base = text::TrimSpace(address);
  if (base.ends_with("/")) base.remove_suffix(1);
  if (base.ends_with("/v1")) base.remove_suffix(3);
  return std::string(base);
}

ConvertedMessages convertMessages(const std::vector<ChatMessage>& messages) {
  ConvertedMessages out;
  std::vector<std::string> systemParts;
  for (const auto& message : messages) {
    std::string content(text::TrimSpace(message.Content));
    // Messages that are blank after trimming are dropped whatever their role, and roles other than
    // system, user, assistant and tool are dropped as well.
    if (content.empty()) continue;
    if (message.Role == "system") {
      systemParts.push_back(std::move(content));
    } else if (message.Role == "user" || message.Role == "assistant") {
      out.items.push_back({message.Role, std::move(content)});
    } else if (message.Role == "tool") {
      out.items.push_back({"user", "Tool output:\n" + content});
    }
  }
  // System parts keep their order and are joined by a blank line, so "a" and "b" give "a", an
  // empty line, then "b"; with none, system stays empty and BuildMessageRequest leaves it out.
  for (std::size_t i = 0; i < systemParts.size(); ++i) {
    if (i > 0) out.system += "\n\n";
    out.system += systemParts[i];
  }
  return out;
}

Json BuildMessageRequest(const std::string& model, const ConvertedMessages& converted, int maxTokens, bool stream) {
  Json body{{"model", model}};
  if (!converted.system.empty()) body["system"] = converted.system;
  Json items = Json::array();
  for (const auto& item : converted.items) items.push_back(Json{{"role", item.role}, {"content", item.content}});
  body["messages"] = std::move(items);
  body["max_tokens"] = maxTokens;
  if (stream) body["stream"] = true;
  return body;
}

std::string normalizeModelID(std::string_view id) { return text::ToLower(text::TrimSpace(id)); }

bool isModelEquivalent(std::string_view requested, std::string_view served) {
  return openaicompat::equivalentNormalizedIDs(normalizeModelID(requested), normalizeModelID(served));
}

}  // namespace zelvik::providers::anthropiccompat
