// One saved conversation and its file form.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "contract/provider.h"
#include "core/json.h"
#include "core/timestamp.h"

namespace zelvik::store::sessions {

struct Session {
  std::string ID;          // decimal Unix nanoseconds of the first save; the file's base name
  std::string ProviderID;  // Provider::ID() the conversation was held with
  std::string ModelID;
  std::string Title;
  Time CreatedAt{};  // zero until the first save
  Time UpdatedAt{};
  std::vector<providers::ChatMessage> Messages;
  // Provider state needed to resume, e.g. "dust_conversation_id".
  std::map<std::string, std::string> ProviderState;
};

Json SessionToJson(const Session& session);

// Decodes as much as it can; the error tells about the first member that did not fit.
Result<Session> SessionFromJson(Json&& value);

}  // namespace zelvik::store::sessions
