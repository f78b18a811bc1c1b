// The JSON form of the chat records inside session files: every field under its own name
// ("Role", "Content", "ToolCallID", "ToolCalls"; "ID", "Name", "Arguments"), always
// present, an empty list of calls written as null.
#pragma once

#include <vector>

#include "contract/provider.h"
#include "core/json.h"

namespace zelvik::store::sessions {

Json MessageToJson(const providers::ChatMessage& message);
Json MessagesToJson(const std::vector<providers::ChatMessage>& messages);

// Reads a message, taking strings out of `value` instead of copying them. Members of the
// wrong type are an InvalidInput error; missing members stay empty.
Result<providers::ChatMessage> MessageFromJson(Json&& value);

}  // namespace zelvik::store::sessions
