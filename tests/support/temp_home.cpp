// Temporary homes and scoped environment changes for tests.
#include "support/temp_home.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace zelvik::testing {

namespace {
// An unset variable gives nullopt, which is distinct from one set to "". This lets ScopedEnv
// restore the exact earlier state.
std::optional<std::string> Current(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void Apply(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // On Windows an empty value removes the variable, so nullopt and "" both unset it there.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}
}  // namespace

ScopedEnv::~ScopedEnv() {
  // Each variable touched goes back to its value from before its first Set, or is removed if it
  // was unset then.
  for (const auto& [name, value] : saved_) Apply(name, value);
}

void ScopedEnv::Set(const std::string& name, const std::optional<std::string>& value) {
  // Only the first Set of a name saves the old value, so after two Sets the destructor restores
  // the original value, not the middle one.
  if (!saved_.count(name)) saved_[name] = Current(name);
  Apply(name, value);
}

std::filesystem::path MakeTempDir(const std::string& prefix) {
#ifdef _WIN32
  // No mkdtemp: a random name is tried until creating it finds nothing there.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  // create_directory returns false when the name already exists, so a clash just draws a new name.
  // After 100 clashes an exception is thrown.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto path = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(random()));
    if (std::filesystem::create_directory(path)) return path;
  }
  throw std::runtime_error("cannot create a temporary folder");
#else
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp writes the chosen name into pattern's own buffer, so the returned path is the folder
  // that was really created.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
#endif
}

// root_ must be set before configHome() is called, because configHome is derived from it.
TempHome::TempHome(bool useAppData) {
  root_ = MakeTempDir("zelvik-home");
  env_.Set("HOME", root_.string());
  env_.Set("USERPROFILE", root_.string());
  env_.Set("XDG_CONFIG_HOME", configHome().string());
  env_.Set("APPDATA", useAppData ? std::optional<std::string>((root_ / "AppData" / "Roaming").string()) : std::nullopt);
}

TempHome::~TempHome() {
  std::error_code ec;
  // The error_code overload stops a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(root_, ec);
}

unsigned FileMode(const std::filesystem::path& path) {
#ifdef _WIN32
  struct _stat64 info {};
  if (::_wstat64(path.c_str(), &info) != 0) return 0;
#else
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
#endif
  // Keeps the permission bits plus setuid, setgid and sticky. A regular file with mode 0100644
  // gives 0644.
  return info.st_mode & 07777;
}

void RunInThreads(int threads, const std::function<void(int)>& body) {
  std::vector<std::thread> running;
  running.reserve(static_cast<std::size_t>(std::max(threads, 0)));
  // Each thread gets its index, from 0 to threads-1. All threads start before any join, so the
  // bodies run concurrently.
  for (int t = 0; t < threads; ++t) running.emplace_back(body, t);
  for (auto& thread : running) thread.join();
}

}  // namespace zelvik::testing
