// Holds JSON documents to the schemas of Dust's official client package (@dust-tt/client,
// pinned in tests/conformance and installed by scripts/setup outside the tree): runs
// tests/conformance/validate.js under node as a real process. A machine without node or
// without the package fails the check; it does not pass it unseen.
#pragma once

#include <string>
#include <vector>

#include "support/dust_service.h"

namespace zelvik::testing {

struct ConformanceResult {
  bool ran = false;       // node ran the validator over the documents
  bool conforms = false;  // and every document matched its schema
  std::string report;     // the validator's account, or why it could not run
};

// The folder the package is installed in: $ZELVIK_NPM_CACHE, else
// ${XDG_CACHE_HOME:-$HOME/.cache}/zelvik-npm, then dust-client/node_modules.
std::string DustClientModules();

ConformanceResult CheckDustConformance(const std::vector<DustDocument>& documents);

}  // namespace zelvik::testing
