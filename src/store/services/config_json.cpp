// services.json records to and from JSON.
#include "store/services/config.h"

namespace zelvik::store::services {

namespace {

// Collects the first type mismatch while reading members.
class Reader {
 public:
  // Each reader leaves `out` as it was when the member is absent or null, so the struct's defaults
  // stand, and also on a type mismatch, which only records the error.
  void String(const Json& object, const char* key, std::string& out) {
    const Json& value = json::Get(object, key);
    if (value.is_null()) return;
    if (!value.is_string()) return Fail(key, "string");
    out = value.get<std::string>();
  }
  void Bool(const Json& object, const char* key, bool& out) {
    const Json& value = json::Get(object, key);
    if (value.is_null()) return;
    if (!value.is_boolean()) return Fail(key, "boolean");
    out = value.get<bool>();
  }
  // Only integer JSON numbers pass; 1.5 or "1" is a type error.
  void Int(const Json& object, const char* key, int& out) {
    const Json& value = json::Get(object, key);
    if (value.is_null()) return;
    if (!value.is_number_integer()) return Fail(key, "integer");
    out = value.get<int>();
  }
  // Items read before a non-string one stay in `out`, but the recorded error makes ConfigFromJson
  // return the error instead of the partial map.
  void StringMap(const Json& object, const char* key, std::map<std::string, std::string>& out) {
    const Json& value = json::Get(object, key);
    if (value.is_null()) return;
    if (!value.is_object()) return Fail(key, "object");
    for (const auto& [name, item] : value.items()) {
      if (!item.is_string()) return Fail(key, "object of strings");
      out[name] = item.get<std::string>();
    }
  }
  // Duplicates and order are kept as in the file; a non-string item stops the list with the items
  // before it already appended.
  void StringList(const Json& object, const char* key, std::vector<std::string>& out) {
    const Json& value = json::Get(object, key);
    if (value.is_null()) return;
    if (!value.is_array()) return Fail(key, "list");
    for (const auto& item : value) {
      if (!item.is_string()) return Fail(key, "list of strings");
      out.push_back(item.get<std::string>());
    }
  }
  // The member `key`, which must be an object when present (members read from anything
  // else come out null).
  const Json& Object(const Json& object, const char* key) {
    const Json& value = json::Get(object, key);
    if (!value.is_null() && !value.is_object()) Fail(key, "object");
    return value;
  }
  // Only the first mismatch is kept, so the message names the earliest bad member in reading order
  // and later failures do not overwrite it.
  void Fail(const char* key, const char* expected) {
    if (err.ok()) {
      err = Error::New(std::string("cannot read member ") + key + ": expected " + expected, ErrorKind::InvalidInput);
    }
  }
  // Starts ok; Fail relies on that to tell whether an error is already set.
  Error err;
};

}  // namespace

// Headers, secret_key and manual are written only when non-empty; since the readers treat an
// absent member as leaving the empty default, an empty value reads back the same.
Json EntryToJson(const ServiceEntry& entry) {
  Json transport{{"type", entry.Transport.Type}, {"base_url", entry.Transport.BaseURL}};
  if (!entry.Transport.Headers.empty()) transport["headers"] = entry.Transport.Headers;
  Json auth{{"mode", entry.Auth.Mode}};
  if (!entry.Auth.SecretKey.empty()) auth["secret_key"] = entry.Auth.SecretKey;
  Json models{{"source", entry.Models.Source}};
  if (!entry.Models.Manual.empty()) models["manual"] = entry.Models.Manual;
  return Json{{"id", entry.ID},
              {"name", entry.Name},
              {"enabled", entry.Enabled},
              {"kind", entry.Kind},
              {"transport", std::move(transport)},
              {"auth", std::move(auth)},
              {"models", std::move(models)}};
}

Json ConfigToJson(const Config& config) {
  Json list = Json::array();
  for (const auto& entry : config.Services) list.push_back(EntryToJson(entry));
  // A Version of 0 is written as fileVersion, so a Config built with 0 saves as version 1.
  return Json{{"version", config.Version == 0 ? fileVersion : config.Version}, {"services", std::move(list)}};
}

Result<Config> ConfigFromJson(const Json& value) {
  Reader read;
  Config config;
  // Starts at 0 so a file with no "version" reads as 0, which loadLocked in config.cpp then
  // replaces with fileVersion.
  config.Version = 0;
  // A null document is accepted and reads as version 0 with no services.
  if (!value.is_object() && !value.is_null()) {
    return Error::New("cannot read services.json: not an object", ErrorKind::InvalidInput);
  }
  read.Int(value, "version", config.Version);
  const Json& list = json::Get(value, "services");
  // Reading goes on after this failure, but the final check returns the error, so no partial
  // Config escapes.
  if (!list.is_null() && !list.is_array()) read.Fail("services", "list");
  if (list.is_array()) {
    for (const auto& item : list) {
      // The first non-object entry ends the loop; entries before it were pushed, yet the recorded
      // error is what gets returned.
      if (!item.is_object()) {
        read.Fail("services", "list of objects");
        break;
      }
      ServiceEntry entry;
      read.String(item, "id", entry.ID);
      read.String(item, "name", entry.Name);
      read.Bool(item, "enabled", entry.Enabled);
      read.String(item, "kind", entry.Kind);
      // Members are still read from a transport that is not an object; per Object's comment they
      // come out null, so the entry keeps its defaults and only the first error is kept.
      const Json& transport = read.Object(item, "transport");
      read.String(transport, "type", entry.Transport.Type);
      read.String(transport, "base_url", entry.Transport.BaseURL);
      read.StringMap(transport, "headers", entry.Transport.Headers);
      const Json& auth = read.Object(item, "auth");
      read.String(auth, "mode", entry.Auth.Mode);
      read.String(auth, "secret_key", entry.Auth.SecretKey);
      const Json& models = read.Object(item, "models");
      read.String(models, "source", entry.Models.Source);
      read.StringList(models, "manual", entry.Models.Manual);
      config.Services.push_back(std::move(entry));
    }
  }
  // Any mismatch anywhere fails the whole file rather than skipping the bad entry.
  if (!read.err.ok()) return read.err;
  return config;
}

}  // namespace zelvik::store::services
