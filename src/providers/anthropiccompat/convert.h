// The Anthropic-style request side: base-address normalisation, conversion of our
// conversation into messages plus one system text, and model identity.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "contract/provider.h"
#include "core/json.h"

namespace zelvik::providers::anthropiccompat {

// Trimmed, one trailing "/" dropped, then a trailing "/v1" dropped: ".../v1/", ".../v1"
// and "..." all name the same service, and "/v1/..." paths are appended to it.
std::string normalizeBaseURL(std::string_view address);

struct messageRequestItem {
  std::string role;  // "user" or "assistant"
  std::string content;
};

struct ConvertedMessages {
  std::vector<messageRequestItem> items;
  std::string system;  // the system messages joined with a blank line
};

// Drops empty messages and tool-call details; tool results become user messages.
ConvertedMessages convertMessages(const std::vector<ChatMessage>& messages);

// The messages request: model, system (when set), messages, max_tokens, stream (when true).
Json BuildMessageRequest(const std::string& model, const ConvertedMessages& converted, int maxTokens, bool stream);

// Trimmed and lower-cased only ("claude-3.5" and "claude-3-5" differ here).
std::string normalizeModelID(std::string_view id);
bool isModelEquivalent(std::string_view requested, std::string_view served);

}  // namespace zelvik::providers::anthropiccompat
