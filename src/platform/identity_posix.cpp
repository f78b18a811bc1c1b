// Host and account names on POSIX systems.
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "platform/identity.h"

namespace zelvik::platform {

namespace detail {

// The account's entry in the system's user database (name and home folder).
std::pair<std::string, std::string> AccountEntry() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return {found->pw_name != nullptr ? found->pw_name : "", found->pw_dir != nullptr ? found->pw_dir : ""};
}

std::string AccountName() { return AccountEntry().first; }

}  // namespace detail

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace zelvik::platform
