// Session records to and from JSON.
#include "store/sessions/session.h"

#include "store/sessions/message_json.h"

namespace zelvik::store::sessions {

// Both timestamps are always written as RFC 3339 text, even a zero CreatedAt. Only provider_state
// is left out of the file.
Json SessionToJson(const Session& session) {
  Json root{{"id", session.ID},
            {"provider_id", session.ProviderID},
            {"model_id", session.ModelID},
            {"title", session.Title},
            {"created_at", FormatRFC3339(session.CreatedAt)},
            {"updated_at", FormatRFC3339(session.UpdatedAt)},
            {"messages", MessagesToJson(session.Messages)}};
  // provider_state is omitted when empty, and the decoder treats absent and null as an empty map.
  if (!session.ProviderState.empty()) root["provider_state"] = session.ProviderState;
  return root;
}

Result<Session> SessionFromJson(Json&& value) {
  if (!value.is_object()) return Error::New("cannot decode session: not an object", ErrorKind::InvalidInput);
  Session session;
  // fail keeps only the first failure. Decoding continues after it, so later fields are still read
  // into `session`.
  Error err;  // the first field that could not be read
  auto fail = [&](const std::string& what) {
    if (err.ok()) err = Error::New("cannot decode session: " + what, ErrorKind::InvalidInput);
  };
  auto takeString = [&](const char* key, std::string& out) {
    auto it = value.find(key);
    if (it == value.end() || it->is_null()) return;
    if (!it->is_string()) return fail(std::string(key) + " is not a string");
    out = std::move(it->get_ref<std::string&>());
  };
  auto takeTime = [&](const char* key, Time& out) {
    std::string text;
    takeString(key, text);
    // A missing, null or empty timestamp leaves the zero Time, and Save treats a zero CreatedAt as
    // unknown.
    if (text.empty()) return;
    auto parsed = ParseRFC3339(text);
    if (!parsed.ok()) return fail(std::string(key) + ": " + parsed.error().Message());
    out = parsed.value();
  };

  takeString("id", session.ID);
  takeString("provider_id", session.ProviderID);
  takeString("model_id", session.ModelID);
  takeString("title", session.Title);
  takeTime("created_at", session.CreatedAt);
  takeTime("updated_at", session.UpdatedAt);

  // The first undecodable message stops the loop. Messages before it stay in `session`, and the
  // ones after it are not read.
  if (auto it = value.find("messages"); it != value.end() && !it->is_null()) {
    if (!it->is_array()) {
      fail("messages is not a list");
    } else {
      session.Messages.reserve(it->size());
      for (auto& item : *it) {
        auto message = MessageFromJson(std::move(item));
        if (!message.ok()) {
          fail(message.error().Message());
          break;
        }
        session.Messages.push_back(std::move(message.value()));
      }
    }
  }

  if (auto it = value.find("provider_state"); it != value.end() && !it->is_null()) {
    if (!it->is_object()) {
      fail("provider_state is not an object");
    } else {
      // A non-string value is skipped with a recorded failure, and the remaining keys are still
      // copied.
      for (auto& [key, item] : it->items()) {
        if (!item.is_string()) {
          fail("provider_state value is not a string");
          continue;
        }
        session.ProviderState[key] = std::move(item.get_ref<std::string&>());
      }
    }
  }
  // Any recorded failure turns the whole result into that first error, even if other fields
  // decoded.
  if (err) return err;
  return session;
}

}  // namespace zelvik::store::sessions
