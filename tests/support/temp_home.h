// A temporary home for tests that touch the user's folders: a fresh folder with HOME,
// XDG_CONFIG_HOME and APPDATA pointed into it (APPDATA unset unless asked for), restored
// and removed when the test ends. The real user folders are never touched.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace zelvik::testing {

// Sets (or with nullopt, unsets) environment variables for its lifetime.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();
  void Set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class TempHome {
 public:
  // With `useAppData`, APPDATA points at <root>/AppData/Roaming as on Windows.
  explicit TempHome(bool useAppData = false);
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  ~TempHome();

  const std::filesystem::path& root() const { return root_; }  // also HOME
  std::filesystem::path configHome() const { return root_ / ".config"; }
  ScopedEnv& env() { return env_; }

 private:
  std::filesystem::path root_;
  ScopedEnv env_;
};

// Creates a fresh, uniquely named folder "<prefix>-…" in the system's temporary folder.
std::filesystem::path MakeTempDir(const std::string& prefix);

// The permission bits of `path` (0 when it cannot be examined).
unsigned FileMode(const std::filesystem::path& path);

// Runs `body(thread index)` on `threads` threads at once and waits for all of them.
void RunInThreads(int threads, const std::function<void(int)>& body);

}  // namespace zelvik::testing
