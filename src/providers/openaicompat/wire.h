// The OpenAI-style wire format: the chat request built from our records, and the typed
// reading of answers, stream events and model lists. Reading is strict about types the
// way a typed decoder is (a number where text belongs is an error) but ignores members it
// does not know.
#pragma once

#include <string>
#include <vector>

#include "contract/provider.h"
#include "core/error.h"
#include "core/json.h"

namespace zelvik::providers::openaicompat {

// The request body: model, messages, stream, and tools when there are any.
Json BuildChatRequest(const ChatRequest& request);

// The one-token test call, members in alphabetical order.
Json BuildPreflightRequest(const std::string& model);

struct WireToolCall {
  long long index = 0;
  std::string id;
  std::string type;
  std::string name;
  std::string arguments;
};

struct WireChoice {
  long long index = 0;
  Json messageContent;  // any JSON value; only a string is used
  std::vector<WireToolCall> messageToolCalls;
  std::string deltaContent;
  std::vector<WireToolCall> deltaToolCalls;
  std::string finishReason;
};

struct ChatResponse {
  std::string id;
  std::string object;
  std::string model;
  std::vector<WireChoice> choices;
};

Result<ChatResponse> DecodeChatResponse(const Json& value);

struct ModelObject {
  std::string id;
  std::string type;
};

Result<std::vector<ModelObject>> DecodeModelsResponse(const Json& value);

}  // namespace zelvik::providers::openaicompat
