// Folders on Windows: USERPROFILE or the known-folder API, environment read as UTF-16.
// windows.h comes first: the other Windows headers rely on it.
#include <windows.h>

#include <shlobj.h>

#include <vector>

#include "platform/folders.h"
#include "platform/utf16.h"

namespace zelvik::platform {

namespace {

// Returns an empty path when the shell cannot resolve the folder. The buffer is freed in every
// case, because SHGetKnownFolderPath expects CoTaskMemFree even when it fails; freeing a null
// pointer does nothing.
std::filesystem::path KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  std::filesystem::path result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &raw)) && raw != nullptr) result = raw;
  CoTaskMemFree(raw);
  return result;
}

}  // namespace

namespace detail {
std::filesystem::path ServicesFallbackBase() { return HomeDir() / "AppData" / "Roaming"; }
}  // namespace detail

std::string GetEnv(const char* name) {
  const std::wstring wideName = UTF8ToWide(name);
  // Asking with no buffer returns the size needed, including the terminating null, or 0 when the
  // variable is unset. A variable set to an empty value therefore also reads as empty.
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  // On success the count excludes the null. For "C:\x" the first call gives 5 and this one 4, so
  // the resize drops the terminator.
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  value.resize(length);
  return WideToUTF8(value);
}

std::filesystem::path HomeDir() {
  // Converted back to UTF-16 so that a profile path with non-ASCII characters reaches the path
  // unchanged.
  if (std::string profile = GetEnv("USERPROFILE"); !profile.empty()) return std::filesystem::path(UTF8ToWide(profile));
  return KnownFolder(FOLDERID_Profile);
}

// XDG_CONFIG_HOME is not consulted on Windows.
std::filesystem::path ConfigHome() { return HomeDir() / ".config"; }

std::filesystem::path DataHome() {
  if (std::string local = GetEnv("LOCALAPPDATA"); !local.empty()) return std::filesystem::path(UTF8ToWide(local));
  return HomeDir() / "AppData" / "Local";
}

std::filesystem::path DocumentsDir() {
  std::filesystem::path documents = KnownFolder(FOLDERID_Documents);
  return documents.empty() ? HomeDir() / "Documents" : documents;
}

std::filesystem::path DesktopDir() {
  std::filesystem::path desktop = KnownFolder(FOLDERID_Desktop);
  return desktop.empty() ? HomeDir() / "Desktop" : desktop;
}

}  // namespace zelvik::platform
