/*
 * Converts between chat records and OpenAI-style JSON. The builders turn a ChatRequest into the
 * request body, and the decoders walk a parsed JSON value member by member into a ChatResponse or
 * a model list. The Read helpers share one rule: a missing or null member leaves the target as it
 * was, a wrongly typed one returns an InvalidInput error naming the field path, and unknown
 * members are ignored. DecodeChatResponse is also the result that the fast stream-event reader has
 * to agree with.
 */
#include "providers/openaicompat/wire.h"

namespace zelvik::providers::openaicompat {

namespace {

// Every tool call in a message is written with index 0 and type "function", whatever its position
// in the list.
Json ToolCallJSON(const ToolCall& call) {
  return Json{{"index", 0},
              {"id", call.ID},
              {"type", "function"},
              {"function", Json{{"name", call.Name}, {"arguments", call.Arguments}}}};
}

// tool_call_id and tool_calls appear only when non-empty, so a plain message carries just role and
// content.
Json MessageJSON(const ChatMessage& message) {
  Json out{{"role", message.Role}, {"content", message.Content}};
  if (!message.ToolCallID.empty()) out["tool_call_id"] = message.ToolCallID;
  if (!message.ToolCalls.empty()) {
    Json calls = Json::array();
    for (const auto& call : message.ToolCalls) calls.push_back(ToolCallJSON(call));
    out["tool_calls"] = std::move(calls);
  }
  return out;
}

// Builds a JSON-schema-style parameters object in which each parameter becomes a property with its
// type and description. required is added only when the tool lists some names.
Json ToolJSON(const ToolDef& tool) {
  Json properties = Json::object();
  for (const auto& [name, param] : tool.Params) {
    properties[name] = Json{{"type", param.Type}, {"description", param.Description}};
  }
  Json parameters{{"type", "object"}, {"properties", std::move(properties)}};
  if (!tool.Required.empty()) parameters["required"] = tool.Required;
  return Json{{"type", "function"},
              {"function",
               Json{{"name", tool.Name}, {"description", tool.Description}, {"parameters", std::move(parameters)}}}};
}

// Integer, unsigned and floating values all fall to the default and report as "number".
const char* TypeName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    case Json::value_t::null:
      return "null";
    default:
      return "number";
  }
}

Error TypeError(const Json& v, const std::string& path, const char* want) {
  return Error::New(std::string("json: cannot unmarshal ") + TypeName(v) + " into field " + path + " of type " + want,
                    ErrorKind::InvalidInput);
}

// Each reader leaves the target untouched for a missing member or null, as a typed
// decoder does, and fails on a value of another type.
Error ReadString(const Json& object, const char* key, const std::string& path, std::string& out) {
  const Json& v = json::Get(object, key);
  if (v.is_null()) return {};
  if (!v.is_string()) return TypeError(v, path + "." + key, "string");
  out = v.get<std::string>();
  return {};
}

// Accepts integer values only, so 1.0 is refused as a float, as is a numeric string such as "1".
Error ReadInt(const Json& object, const char* key, const std::string& path, long long& out) {
  const Json& v = json::Get(object, key);
  if (v.is_null()) return {};
  if (!v.is_number_integer() && !v.is_number_unsigned()) return TypeError(v, path + "." + key, "int");
  out = v.get<long long>();
  return {};
}

// A member that must be an object or an array; absent or null leaves `out` null.
Error ReadContainer(const Json& object, const char* key, const std::string& path, bool wantObject, const Json*& out) {
  const Json& v = json::Get(object, key);
  // Reset before any check, so a caller that gets no error and a null out knows the member was
  // absent or null.
  out = nullptr;
  if (v.is_null()) return {};
  if (wantObject ? !v.is_object() : !v.is_array())
    return TypeError(v, path + "." + key, wantObject ? "object" : "array");
  out = &v;
  return {};
}

Error ReadObject(const Json& object, const char* key, const std::string& path, const Json*& out) {
  return ReadContainer(object, key, path, true, out);
}

Error ReadArray(const Json& object, const char* key, const std::string& path, const Json*& out) {
  return ReadContainer(object, key, path, false, out);
}

Error ReadToolCalls(const Json& owner, const std::string& path, std::vector<WireToolCall>& out) {
  const Json* calls = nullptr;
  // Appends to out rather than replacing it. An absent or null tool_calls adds nothing.
  if (auto err = ReadArray(owner, "tool_calls", path, calls); err || calls == nullptr) return err;
  const std::string callPath = path + ".tool_calls";
  for (const Json& c : *calls) {
    WireToolCall call;
    // A null element still appends a default call, keeping later calls at their positions in the
    // array.
    if (c.is_null()) {
      out.push_back(call);
      continue;
    }
    // Error paths carry no element index; for example, a bad index inside a delta reports as
    // choices.delta.tool_calls.index.
    if (!c.is_object()) return TypeError(c, callPath, "object");
    if (auto err = ReadInt(c, "index", callPath, call.index)) return err;
    if (auto err = ReadString(c, "id", callPath, call.id)) return err;
    if (auto err = ReadString(c, "type", callPath, call.type)) return err;
    const Json* function = nullptr;
    if (auto err = ReadObject(c, "function", callPath, function)) return err;
    if (function != nullptr) {
      if (auto err = ReadString(*function, "name", callPath + ".function", call.name)) return err;
      if (auto err = ReadString(*function, "arguments", callPath + ".function", call.arguments)) return err;
    }
    out.push_back(std::move(call));
  }
  return {};
}

// A choice may carry both a message (whole answer) and a delta (stream event), and each is read
// when present. The path is always "choices", without the element's position.
Error ReadChoice(const Json& c, WireChoice& choice) {
  const std::string path = "choices";
  if (c.is_null()) return {};
  if (!c.is_object()) return TypeError(c, path, "object");
  if (auto err = ReadInt(c, "index", path, choice.index)) return err;
  if (auto err = ReadString(c, "finish_reason", path, choice.finishReason)) return err;
  const Json* message = nullptr;
  if (auto err = ReadObject(c, "message", path, message)) return err;
  if (message != nullptr) {
    // Content is copied as whatever JSON value it holds, with no type check, unlike delta content,
    // which must be a string.
    choice.messageContent = json::Get(*message, "content");
    if (auto err = ReadToolCalls(*message, path + ".message", choice.messageToolCalls)) return err;
  }
  const Json* delta = nullptr;
  if (auto err = ReadObject(c, "delta", path, delta)) return err;
  if (delta != nullptr) {
    if (auto err = ReadString(*delta, "content", path + ".delta", choice.deltaContent)) return err;
    if (auto err = ReadToolCalls(*delta, path + ".delta", choice.deltaToolCalls)) return err;
  }
  return {};
}

}  // namespace

// stream is always written, true or false; tools is written only when the request has some.
Json BuildChatRequest(const ChatRequest& request) {
  Json messages = Json::array();
  for (const auto& message : request.Messages) messages.push_back(MessageJSON(message));
  Json body{{"model", request.Model}, {"messages", std::move(messages)}, {"stream", request.Stream}};
  if (!request.Tools.empty()) {
    Json tools = Json::array();
    for (const auto& tool : request.Tools) tools.push_back(ToolJSON(tool));
    body["tools"] = std::move(tools);
  }
  return body;
}

// Only the body is built here. The fixed short prompt and max_tokens of 1 keep the test call to a
// single token of output.
Json BuildPreflightRequest(const std::string& model) {
  return Json{{"max_tokens", 1},
              {"messages", Json::array({Json{{"content", "hi"}, {"role", "user"}}})},
              {"model", model},
              {"stream", false}};
}

// A null value decodes to an empty response rather than an error. Choices are read in order, and
// the first failing choice aborts the whole decode.
Result<ChatResponse> DecodeChatResponse(const Json& value) {
  ChatResponse out;
  if (value.is_null()) return out;
  if (!value.is_object()) return TypeError(value, "ChatResponse", "object");
  if (auto err = ReadString(value, "id", "ChatResponse", out.id)) return err;
  if (auto err = ReadString(value, "object", "ChatResponse", out.object)) return err;
  if (auto err = ReadString(value, "model", "ChatResponse", out.model)) return err;
  const Json* choices = nullptr;
  if (auto err = ReadArray(value, "choices", "ChatResponse", choices)) return err;
  if (choices != nullptr) {
    out.choices.reserve(choices->size());
    for (const Json& c : *choices) {
      WireChoice choice;
      if (auto err = ReadChoice(c, choice)) return err;
      out.choices.push_back(std::move(choice));
    }
  }
  return out;
}

// A null body or a missing data member gives an empty list. A null entry becomes a model with
// empty id and type, so entries keep their positions.
Result<std::vector<ModelObject>> DecodeModelsResponse(const Json& value) {
  std::vector<ModelObject> out;
  if (value.is_null()) return out;
  if (!value.is_object()) return TypeError(value, "ModelsResponse", "object");
  const Json* data = nullptr;
  if (auto err = ReadArray(value, "data", "ModelsResponse", data)) return err;
  if (data == nullptr) return out;
  for (const Json& m : *data) {
    ModelObject model;
    if (!m.is_null()) {
      if (!m.is_object()) return TypeError(m, "ModelsResponse.data", "object");
      if (auto err = ReadString(m, "id", "ModelsResponse.data", model.id)) return err;
      if (auto err = ReadString(m, "type", "ModelsResponse.data", model.type)) return err;
    }
    out.push_back(std::move(model));
  }
  return out;
}

}  // namespace zelvik::providers::openaicompat
