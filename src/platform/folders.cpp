// The folder rules shared by every system: APPDATA wins everywhere.
#include "platform/folders.h"

namespace zelvik::platform {

namespace detail {
// Where the services folder goes when APPDATA is not set (differs per system).
std::filesystem::path ServicesFallbackBase();
}  // namespace detail

std::filesystem::path DataDir() {
  const std::string appData = GetEnv("APPDATA");
  const std::filesystem::path base = appData.empty() ? ConfigHome() : std::filesystem::path(appData);
  return base / "korwen" / "zelvik";
}

std::filesystem::path ServicesDir() {
  const std::string appData = GetEnv("APPDATA");
  const std::filesystem::path base = appData.empty() ? detail::ServicesFallbackBase() : std::filesystem::path(appData);
  return base / "zelvik";
}

}  // namespace zelvik::platform
