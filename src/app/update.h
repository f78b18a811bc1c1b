// The update check: asks the npm registry which version the beta channel points to and
// compares it with the running one. It never reports a failure; an unknown answer just
// means "not newer".
#pragma once

#include <string>
#include <vector>

namespace zelvik::app::update {

struct CheckResult {
  std::string Current;
  std::string Latest;  // empty when unknown
  bool Newer = false;
};

// The registry to ask: ZELVIK_NPM_REGISTRY_URL, else the user's npm configuration
// (NPM_CONFIG_REGISTRY, then a `registry=` line in ~/.npmrc), else the public registry.
std::string RegistryURL();

// Asks the registry (5-second limit for the whole exchange).
CheckResult CheckLatest(const std::string& current);

// The welcome screen's banner for a newer published version, or empty.
std::string UpdateBanner(const std::string& current);

bool isNewer(const std::string& latest, const std::string& current);
std::vector<long long> versionNums(const std::string& v);

}  // namespace zelvik::app::update
