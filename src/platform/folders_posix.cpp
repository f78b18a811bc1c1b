// Folders on POSIX systems: HOME or the password database, the XDG base and user
// directories.
#include <cstdlib>
#include <fstream>
#include <utility>

#include "platform/folders.h"

namespace zelvik::platform {

namespace detail {
std::filesystem::path ServicesFallbackBase() { return ConfigHome(); }
std::pair<std::string, std::string> AccountEntry();  // identity_posix.cpp
}  // namespace detail

std::string GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::filesystem::path HomeDir() {
  if (std::string home = GetEnv("HOME"); !home.empty()) return home;
  if (std::string home = detail::AccountEntry().second; !home.empty()) return home;
  return "/";
}

std::filesystem::path ConfigHome() {
  std::filesystem::path configured = GetEnv("XDG_CONFIG_HOME");
  // The XDG rules say a relative value is invalid and must be ignored.
  if (configured.is_absolute()) return configured;
  return HomeDir() / ".config";
}

std::filesystem::path DataHome() {
  std::filesystem::path configured = GetEnv("XDG_DATA_HOME");
  if (configured.is_absolute()) return configured;
  return HomeDir() / ".local" / "share";
}

namespace {

// The folder named by `key` ("XDG_DOCUMENTS_DIR") in user-dirs.dirs, else `fallback` in
// the home folder. The file's format allows only "$HOME/..." or an absolute path;
// "$HOME/" alone means the folder is switched off.
std::filesystem::path userDir(std::string_view key, const char* fallback) {
  const std::filesystem::path home = HomeDir();
  std::ifstream file(ConfigHome() / "user-dirs.dirs");
  std::string line;
  const std::string prefix = std::string(key) + "=";
  while (std::getline(file, line)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0) continue;
    std::string value = line.substr(start + prefix.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) {
      std::string rest = value.substr(5);
      while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
      if (rest.empty()) break;
      return home / rest;
    }
    if (!value.empty() && value.front() == '/') return value;
    break;
  }
  return home / fallback;
}

}  // namespace

std::filesystem::path DocumentsDir() { return userDir("XDG_DOCUMENTS_DIR", "Documents"); }

std::filesystem::path DesktopDir() { return userDir("XDG_DESKTOP_DIR", "Desktop"); }

}  // namespace zelvik::platform
