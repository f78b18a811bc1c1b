// One event of an Anthropic-style answer stream, decoded from its payload.
#pragma once

#include <string>
#include <string_view>

namespace zelvik::providers::anthropiccompat {

struct streamEvent {
  std::string type;
  std::string deltaType;
  std::string deltaText;
  bool hasError = false;
  std::string errorMessage;
};

// False for a payload that is not a well-typed event; such payloads are skipped.
bool DecodeEvent(std::string_view payload, streamEvent& event);

}  // namespace zelvik::providers::anthropiccompat
