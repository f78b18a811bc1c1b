// prefs.json: load, change, save under one process-wide lock. A file that cannot be read
// or parsed behaves as empty, and is renamed aside before the next save replaces it, so
// a hand edit gone wrong is never silently destroyed.
#include "store/prefs/prefs.h"

#include <algorithm>
#include <mutex>

#include "core/json.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "store/json_file.h"

namespace zelvik::store::prefs {

namespace {

// The file's contents in memory. The JSON keys are "theme", "last_models", "prompts" and
// "active_skills".
struct Data {
  std::string theme;
  std::map<std::string, std::string> lastModels;
  std::map<std::string, std::string> prompts;
  std::vector<std::string> activeSkills;
};

struct Loaded {
  Data data;
  // When set, the next save moves the existing file aside before replacing it.
  bool unusable = false;  // the file exists but could not be read or parsed
};

// Held across every load, or load-change-save, in this process, so two setters cannot interleave
// and lose one another's change.
std::mutex mu;

std::filesystem::path path() { return DataDir() / "prefs.json"; }

// Members whose value is not a string are dropped. A value that is not an object gives an empty
// map.
std::map<std::string, std::string> StringMap(const Json& value) {
  std::map<std::string, std::string> out;
  if (!value.is_object()) return out;
  for (const auto& [key, item] : value.items()) {
    if (item.is_string()) out[key] = item.get<std::string>();
  }
  return out;
}

// A member of the wrong type is left empty while the others are kept.
Loaded load() {
  Loaded result;
  auto content = platform::ReadFile(path());
  if (!content.ok()) {
    // A missing file is not unusable: it simply reads as empty and is written fresh. Any other
    // read failure marks it unusable.
    result.unusable = !content.error().Is(ErrorKind::NotFound);
    return result;
  }
  auto parsed = json::Parse(content.value());
  // A root of JSON null (a file holding just "null") reads as empty but usable. An array, number
  // or string root is unusable, like a parse error.
  if (!parsed.ok() || !(parsed.value.is_object() || parsed.value.is_null())) {
    result.unusable = true;
    return result;
  }
  const Json& root = parsed.value;
  result.data.theme = json::GetString(root, "theme");
  result.data.lastModels = StringMap(json::Get(root, "last_models"));
  result.data.prompts = StringMap(json::Get(root, "prompts"));
  const Json& skills = json::Get(root, "active_skills");
  if (skills.is_array()) {
    for (const auto& slug : skills) {
      if (slug.is_string()) result.data.activeSkills.push_back(slug.get<std::string>());
    }
  }
  return result;
}

void save(const Loaded& loaded) {
  const Data& data = loaded.data;
  Json root = Json::object();
  // Empty members are left out, so all-default data is written as "{}".
  if (!data.theme.empty()) root["theme"] = data.theme;
  if (!data.lastModels.empty()) root["last_models"] = data.lastModels;
  if (!data.prompts.empty()) root["prompts"] = data.prompts;
  if (!data.activeSkills.empty()) root["active_skills"] = data.activeSkills;

  const auto dir = DataDir();
  // If the folder cannot be created, the save is abandoned before the file is touched.
  if (platform::CreateDirs(dir, platform::FileAccess::OwnerOnly)) return;
  // If the unusable file cannot be moved aside, nothing is written, so it is not overwritten.
  if (loaded.unusable && !platform::SetAside(path()).ok()) return;
  static_cast<void>(platform::WriteFileAtomic(path(), EncodeFile(root), platform::FileAccess::OwnerOnly));
}

// The lock spans the whole read-modify-write. The change always works on what is on disk now,
// never on a cached copy.
template <class Change>
void update(Change change) {
  std::lock_guard lock(mu);
  Loaded loaded = load();
  change(loaded.data);
  save(loaded);
}

// Loads under the lock and returns a copy, so callers never hold the lock.
Data read() {
  std::lock_guard lock(mu);
  return load().data;
}

}  // namespace

std::filesystem::path DataDir() { return platform::DataDir(); }

std::string GetTheme() { return read().theme; }

void SetTheme(const std::string& name) {
  update([&](Data& data) { data.theme = name; });
}

std::string GetLastModel(const std::string& providerID) {
  const Data data = read();
  auto it = data.lastModels.find(providerID);
  return it == data.lastModels.end() ? std::string() : it->second;
}

void SetLastModel(const std::string& providerID, const std::string& modelID) {
  update([&](Data& data) { data.lastModels[providerID] = modelID; });
}

std::map<std::string, std::string> GetPrompts() { return read().prompts; }

std::optional<std::string> GetPrompt(const std::string& name) {
  const Data data = read();
  auto it = data.prompts.find(name);
  if (it == data.prompts.end()) return std::nullopt;
  return it->second;
}

void SetPrompt(const std::string& name, const std::string& text) {
  update([&](Data& data) { data.prompts[name] = text; });
}

void DeletePrompt(const std::string& name) {
  update([&](Data& data) { data.prompts.erase(name); });
}

std::vector<std::string> GetActiveSkills() { return read().activeSkills; }

bool IsSkillActive(const std::string& slug) {
  const Data data = read();
  return std::find(data.activeSkills.begin(), data.activeSkills.end(), slug) != data.activeSkills.end();
}

// Toggling first erases every copy of the slug. If the size did not change, it was off, so it is
// appended. For example, ["a","b","a"] toggled with "a" becomes ["b"] (off), while toggling "c"
// appends it (on).
bool ToggleSkill(const std::string& slug) {
  bool nowOn = false;
  update([&](Data& data) {
    const auto before = data.activeSkills.size();
    std::erase(data.activeSkills, slug);
    nowOn = data.activeSkills.size() == before;
    if (nowOn) data.activeSkills.push_back(slug);
  });
  return nowOn;
}

}  // namespace zelvik::store::prefs
