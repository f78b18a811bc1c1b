#include "support/dust_conformance.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/run_program.h"
#include "support/temp_home.h"

namespace zelvik::testing {

namespace {

std::string envOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

// node on the search path (tests may narrow PATH, so the usual folders are looked at too).
std::string findNode() {
  std::string dirs = envOr("PATH", "") + ":/usr/local/bin:/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::filesystem::path node = std::filesystem::path(dirs.substr(start, end - start)) / "node";
    std::error_code ec;
    if (end > start && std::filesystem::is_regular_file(node, ec)) return node.string();
    start = end + 1;
  }
  return "";
}

}  // namespace

namespace {
// Read when the test program starts: tests that move HOME into a temporary folder for the
// program they run still find the package where scripts/setup put it.
const std::string kModules =
    envOr("ZELVIK_NPM_CACHE", envOr("XDG_CACHE_HOME", envOr("HOME", "/root") + "/.cache") + "/zelvik-npm") +
    "/dust-client/node_modules";
}  // namespace

std::string DustClientModules() { return kModules; }

ConformanceResult CheckDustConformance(const std::vector<DustDocument>& documents) {
  ConformanceResult result;
  const std::string node = findNode();
  const std::string modules = DustClientModules();
  if (node.empty()) {
    result.report = "node is not installed: run scripts/setup";
    return result;
  }
  if (!std::filesystem::exists(std::filesystem::path(modules) / "@dust-tt" / "client" / "package.json")) {
    result.report = "@dust-tt/client is not installed in " + modules + ": run scripts/setup";
    return result;
  }
  Json cases = Json::array();
  for (const auto& d : documents) cases.push_back({{"label", d.label}, {"schema", d.schema}, {"document", d.document}});
  const auto dir = MakeTempDir("zelvik-conformance");
  const auto file = dir / "cases.json";
  std::ofstream(file, std::ios::binary) << json::Dump(cases);
  auto run =
      RunProgram({node, std::string(ZELVIK_SOURCE_DIR) + "/tests/conformance/validate.js", modules, file.string()});
  std::filesystem::remove_all(dir);
  result.ran = run.exitCode == 0 || run.exitCode == 1;
  result.conforms = run.exitCode == 0;
  result.report = run.out + run.err;
  return result;
}

}  // namespace zelvik::testing
