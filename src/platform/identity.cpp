// The user-name rule shared by every system: the environment first.
#include "platform/identity.h"

#include "platform/folders.h"

namespace zelvik::platform {

namespace detail {
std::string AccountName();  // from the system's user database
}  // namespace detail

std::string UserName() {
  if (std::string name = GetEnv("USERNAME"); !name.empty()) return name;
  if (std::string name = GetEnv("USER"); !name.empty()) return name;
  return detail::AccountName();
}

std::string OSName() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#elif defined(__linux__)
  return "linux";
#elif defined(__FreeBSD__)
  return "freebsd";
#else
  return "unix";
#endif
}

std::string ArchName() {
#if defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "386";
#elif defined(__arm__) || defined(_M_ARM)
  return "arm";
#else
  return "unknown";
#endif
}

}  // namespace zelvik::platform
