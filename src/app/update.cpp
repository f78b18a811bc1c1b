/*
 * Finds which registry to ask, fetches the beta dist-tag document from it and compares its version
 * with the running one. RegistryURL tries its sources in a fixed order and strips trailing
 * slashes, CheckLatest sends one request to that address, and UpdateBanner turns a newer result
 * into text. isNewer and versionNums do the numeric comparison, and every failure along the way
 * leaves Latest empty and Newer false.
 */
#include "app/update.h"

#include <fstream>

#include "core/json.h"
#include "core/text.h"
#include "net/client.h"
#include "platform/folders.h"
#include "platform/hosts.h"

namespace zelvik::app::update {

namespace {

constexpr const char* kDefaultRegistry = "https://registry.npmjs.org";
// Appended to the registry address; the answer is read as a JSON object whose "version" field
// becomes Latest.
constexpr const char* kDistTagPath = "/@korwen/zlv-beta-test/beta";

std::string envValue(const char* name) { return std::string(text::TrimSpace(platform::GetEnv(name))); }

// The value of a `registry=` line of an .npmrc file, if any.
std::string npmrcRegistry(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::string found;
  // Every line is scanned, so when several `registry=` lines appear the last one wins; a missing
  // or unreadable file leaves the result empty.
  while (std::getline(in, line)) {
    auto trimmed = text::TrimSpace(line);
    if (!trimmed.starts_with("registry")) continue;
    auto eq = trimmed.find('=');
    // The key must be exactly `registry` after trimming, so a line such as `registry-x=y` passes
    // the prefix test but is skipped here.
    if (eq == std::string_view::npos || text::TrimSpace(trimmed.substr(0, eq)) != "registry") continue;
    found = std::string(text::TrimSpace(trimmed.substr(eq + 1)));
  }
  return found;
}

}  // namespace

std::string RegistryURL() {
  std::string url = platform::HostURL("NPM_REGISTRY", "");
  if (url.empty()) url = envValue("NPM_CONFIG_REGISTRY");
  if (url.empty()) url = envValue("npm_config_registry");
  if (url.empty()) {
    auto home = platform::HomeDir();
    if (!home.empty()) url = npmrcRegistry((home / ".npmrc").string());
  }
  if (url.empty()) url = kDefaultRegistry;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

CheckResult CheckLatest(const std::string& current) {
  CheckResult result{current, "", false};
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), std::chrono::seconds(5));
  net::Request request;
  request.url = RegistryURL() + kDistTagPath;
  request.headers.Set("Accept", "application/json");
  auto response = net::Client().Do(ctx, request, 1 << 20);
  // Cancelled as soon as the exchange ends, which releases the deadline before the body is parsed.
  cancel();
  if (!response.ok()) return result;
  auto parsed = json::Parse(response.value().body);
  if (!parsed.ok() || !parsed.value.is_object()) return result;
  result.Latest = json::GetString(parsed.value, "version");
  result.Newer = isNewer(result.Latest, current);
  return result;
}

std::string UpdateBanner(const std::string& current) {
  auto result = CheckLatest(current);
  if (!result.Newer) return "";
  return "↑ Новая версия: " + result.Latest + " (npm install -g @korwen/zlv-beta-test@beta)";
}

bool isNewer(const std::string& latest, const std::string& current) {
  // Equal strings and an unknown latest version are never newer.
  if (latest.empty() || latest == current) return false;
  auto a = versionNums(latest);
  auto b = versionNums(current);
  // Only the first three parts count, and only as many as both versions have: "1.3" against
  // "1.2.9" is newer, while "1.2" against "1.2.1" is not.
  auto n = std::min<std::size_t>({a.size(), b.size(), 3});
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] > b[i]) return true;
    if (a[i] < b[i]) return false;
  }
  return false;
}

std::vector<long long> versionNums(const std::string& v) {
  // Everything from the first '-' on is dropped, so "1.4.0-beta.2" reads as 1, 4, 0; a piece stops
  // at its first non-digit and an empty piece counts as 0.
  std::string head = v.substr(0, v.find('-'));
  std::vector<long long> out;
  std::size_t start = 0;
  for (;;) {
    auto dot = head.find('.', start);
    std::string piece = head.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    long long value = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') break;
      if (value > (1LL << 50)) break;  // absurdly long numbers stop growing
      value = value * 10 + (c - '0');
    }
    out.push_back(value);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return out;
}

}  // namespace zelvik::app::update
