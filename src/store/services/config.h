// The user's own AI services (any OpenAI-style or Anthropic-style endpoint), kept in
// services.json in the services folder. The file is read whole and cached; every change
// loads it, changes it and saves it under one lock, and refuses to go on when the file
// cannot be read or parsed, so a broken file is never overwritten by the program.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace zelvik::store::services {

inline constexpr int fileVersion = 1;

inline constexpr const char* TransportOpenAIChat = "openai_chat_completions";
inline constexpr const char* TransportAnthropicMessages = "anthropic_messages";
inline constexpr const char* AuthModeAPIKey = "api_key";
inline constexpr const char* AuthModeNone = "none";
inline constexpr const char* ModelSourceManual = "manual";
inline constexpr const char* ModelSourceAuto = "auto";

struct Transport {
  std::string Type;  // TransportOpenAIChat (also when empty) or TransportAnthropicMessages
  std::string BaseURL;
  std::map<std::string, std::string> Headers;  // extra request headers
  bool operator==(const Transport&) const = default;
};

struct Auth {
  std::string Mode;       // AuthModeAPIKey or AuthModeNone
  std::string SecretKey;  // secrets-store key of the API key; the form uses "custom/<id>/api_key"
  bool operator==(const Auth&) const = default;
};

struct Models {
  std::string Source;               // ModelSourceManual uses Manual; anything else asks the service
  std::vector<std::string> Manual;  // model identifiers
  bool operator==(const Models&) const = default;
};

struct ServiceEntry {
  std::string ID;  // provider identifier and registry key
  std::string Name;
  bool Enabled = false;
  std::string Kind;  // "chat" from the form; informative
  services::Transport Transport;
  services::Auth Auth;
  services::Models Models;
  bool operator==(const ServiceEntry&) const = default;
};

struct Config {
  int Version = fileVersion;
  std::vector<ServiceEntry> Services;  // in the user's order
  bool operator==(const Config&) const = default;
};

Json EntryToJson(const ServiceEntry& entry);
Json ConfigToJson(const Config& config);
// A member of the wrong type is an InvalidInput error, like a syntax error.
Result<Config> ConfigFromJson(const Json& value);

std::filesystem::path ConfigPath();

// The cached configuration, or the file (absent → empty, version 1). Read failures are
// "services.json: ..." and parse failures "services.json parse: ..."; neither is cached.
Result<Config> Load();
// Writes the file (owner-only) and makes `config` the cache.
Error Save(const Config& config);
// Forgets the cache so the next Load reads the file (hand edits are picked up).
void InvalidateCache();

// Appends `entry`; "service id %q already exists" when the identifier is taken.
Error AddService(const ServiceEntry& entry);
// Validates `entry`, then puts it in place of every entry with `originalID` (appended
// when none matches).
Error ReplaceService(const std::string& originalID, const ServiceEntry& entry);
// Removes every entry with `id` (saving even when none was there).
Error DeleteService(const std::string& id);
// Switches the first entry with `id`; "service %q not found" when there is none.
Error SetEnabled(const std::string& id, bool enabled);

}  // namespace zelvik::store::services
