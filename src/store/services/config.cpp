// The services file: cache, load, save and the changes. `mu` guards the cache and is held
// for each change's whole load-change-save; the *Locked helpers expect it held, because
// the lock is not recursive. Writes also hold the file's lock shared with the program's
// other processes, and a change reads the file afresh under it rather than trusting the
// cache, so a service another process added in the meantime is kept.
#include "store/services/config.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "core/text.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/folders.h"
#include "store/json_file.h"
#include "store/services/validate.h"

namespace zelvik::store::services {

namespace {

std::mutex mu;
std::optional<Config> cached;

Result<Config> loadLocked() {
  if (cached) return *cached;
  auto content = platform::ReadFile(ConfigPath());
  if (!content.ok()) {
    if (content.err.Is(ErrorKind::NotFound)) {
      cached = Config{};
      return *cached;
    }
    return Wrap(content.err, "services.json");
  }
  auto parsed = json::Parse(content.value);
  if (!parsed.ok()) return Wrap(parsed.err, "services.json parse");
  auto config = ConfigFromJson(parsed.value);
  if (!config.ok()) return Wrap(config.err, "services.json parse");
  if (config.value.Version == 0) config.value.Version = fileVersion;
  cached = config.value;
  return config;
}

Error saveLocked(const Config& config) {
  if (Error err =
          platform::WriteFileAtomic(ConfigPath(), EncodeFile(ConfigToJson(config)), platform::FileAccess::OwnerOnly)) {
    return Wrap(err, "write services.json");
  }
  cached = config;
  if (cached->Version == 0) cached->Version = fileVersion;
  return {};
}

// The lock other processes' writes take too; the folder is made first, since the lock
// file lives in it.
Result<platform::FileLock> lockFile() {
  const auto path = ConfigPath();
  if (Error err = platform::CreateDirs(path.parent_path(), platform::FileAccess::OwnerOnly)) {
    return Wrap(err, "create config dir");
  }
  auto held = platform::FileLock::Acquire(path);
  if (!held.ok()) return Wrap(held.err, "services.json");
  return held;
}

// Runs load-change-save under both locks, on the file as it is now; `change` returns an
// error to stop before saving.
template <class Change>
Error modify(Change change) {
  std::lock_guard lock(mu);
  auto fileLock = lockFile();
  if (!fileLock.ok()) return fileLock.err;
  cached.reset();
  auto config = loadLocked();
  if (!config.ok()) return config.err;
  if (Error err = change(config.value)) return err;
  return saveLocked(config.value);
}

}  // namespace

std::filesystem::path ConfigPath() { return platform::ServicesDir() / "services.json"; }

Result<Config> Load() {
  std::lock_guard lock(mu);
  return loadLocked();
}

Error Save(const Config& config) {
  std::lock_guard lock(mu);
  auto fileLock = lockFile();
  if (!fileLock.ok()) return fileLock.err;
  return saveLocked(config);
}

void InvalidateCache() {
  std::lock_guard lock(mu);
  cached.reset();
}

Error AddService(const ServiceEntry& entry) {
  return modify([&](Config& config) -> Error {
    for (const auto& existing : config.Services) {
      if (existing.ID == entry.ID) return Error::New("service id " + text::Quote(entry.ID) + " already exists");
    }
    config.Services.push_back(entry);
    return {};
  });
}

Error ReplaceService(const std::string& originalID, const ServiceEntry& entry) {
  if (Error err = ValidateEntry(entry)) return Wrap(err, "invalid entry");
  return modify([&](Config& config) -> Error {
    bool replaced = false;
    for (auto& existing : config.Services) {
      if (existing.ID == originalID) {
        existing = entry;
        replaced = true;
      }
    }
    if (!replaced) config.Services.push_back(entry);
    return {};
  });
}

Error DeleteService(const std::string& id) {
  return modify([&](Config& config) -> Error {
    std::erase_if(config.Services, [&](const ServiceEntry& entry) { return entry.ID == id; });
    return {};
  });
}

Error SetEnabled(const std::string& id, bool enabled) {
  return modify([&](Config& config) -> Error {
    auto it = std::find_if(config.Services.begin(), config.Services.end(),
                           [&](const ServiceEntry& entry) { return entry.ID == id; });
    if (it == config.Services.end())
      return Error::New("service " + text::Quote(id) + " not found", ErrorKind::NotFound);
    it->Enabled = enabled;
    return {};
  });
}

}  // namespace zelvik::store::services
