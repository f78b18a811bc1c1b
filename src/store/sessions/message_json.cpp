// Conversion of ChatMessage and ToolCall to and from their file form.
#include "store/sessions/message_json.h"

namespace zelvik::store::sessions {

namespace {

// Every decode failure in this file has kind InvalidInput, so callers can tell bad file content
// from I/O errors.
Error TypeError(std::string_view what) {
  return Error::New("cannot decode " + std::string(what), ErrorKind::InvalidInput);
}

// Moves the string member `key` of `object` into `out`; absent or null leaves it empty.
bool TakeString(Json& object, const char* key, std::string& out) {
  // A missing member and an explicit null both count as success.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  // Moving the string out leaves that member empty in `object`, which is why the decoders take the
  // JSON by rvalue and consume it.
  out = std::move(it->get_ref<std::string&>());
  return true;
}

// Any non-object value, or any member of the wrong type, rejects the whole call. Members that are
// absent stay empty strings.
Result<providers::ToolCall> ToolCallFromJson(Json&& value) {
  if (!value.is_object()) return TypeError("tool call: not an object");
  providers::ToolCall call;
  if (!TakeString(value, "ID", call.ID) || !TakeString(value, "Name", call.Name) ||
      !TakeString(value, "Arguments", call.Arguments)) {
    return TypeError("tool call: member of the wrong type");
  }
  return call;
}

}  // namespace

Json MessageToJson(const providers::ChatMessage& message) {
  // MessageFromJson reads null back as no calls, so a message without calls keeps its empty list
  // across a save and load.
  Json calls = nullptr;
  if (!message.ToolCalls.empty()) {
    calls = Json::array();
    for (const auto& call : message.ToolCalls) {
      calls.push_back(Json{{"ID", call.ID}, {"Name", call.Name}, {"Arguments", call.Arguments}});
    }
  }
  return Json{{"Role", message.Role},
              {"Content", message.Content},
              {"ToolCallID", message.ToolCallID},
              {"ToolCalls", std::move(calls)}};
}

Json MessagesToJson(const std::vector<providers::ChatMessage>& messages) {
  Json list = Json::array();
  for (const auto& message : messages) list.push_back(MessageToJson(message));
  return list;
}

// Decoding is all or nothing. The first wrong-typed member or bad tool call returns an error, and
// nothing of the message is kept.
Result<providers::ChatMessage> MessageFromJson(Json&& value) {
  if (!value.is_object()) return TypeError("message: not an object");
  providers::ChatMessage message;
  if (!TakeString(value, "Role", message.Role) || !TakeString(value, "Content", message.Content) ||
      !TakeString(value, "ToolCallID", message.ToolCallID)) {
    return TypeError("message: member of the wrong type");
  }
  auto calls = value.find("ToolCalls");
  if (calls != value.end() && !calls->is_null()) {
    if (!calls->is_array()) return TypeError("message: ToolCalls is not a list");
    message.ToolCalls.reserve(calls->size());
    for (auto& item : *calls) {
      auto call = ToolCallFromJson(std::move(item));
      // A single malformed call fails the whole message, and through SessionFromJson it also fails
      // the session.
      if (!call.ok()) return call.error();
      message.ToolCalls.push_back(std::move(call.value()));
    }
  }
  return message;
}

}  // namespace zelvik::store::sessions
