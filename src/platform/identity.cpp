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

}  // namespace zelvik::platform
