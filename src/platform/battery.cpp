// The battery readings every system shares: parsing a printed charge and reading a
// power-supply folder.
#include "platform/battery.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "core/text.h"

namespace zelvik::platform {
namespace {

// Reads a battery charge from text files. ParseBatteryPercent accepts one whole number from 0 to
// 100, with spaces around it. BatteryPercentFrom lists a power-supply folder and sorts the entries
// by path. It returns the first readable capacity of an entry that is a battery, is not marked
// absent and reports a status. ReadSmallFile gives a file's trimmed text, or an empty string when
// the file cannot be opened.
std::string ReadSmallFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  if (!file) return {};
  std::ostringstream content;
  content << file.rdbuf();
  return std::string(text::TrimSpace(content.str()));
}

}  // namespace

std::optional<int> ParseBatteryPercent(std::string_view text) {
  const std::string_view trimmed = text::TrimSpace(text);
  if (trimmed.empty()) return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  // The whole trimmed text must be the number, so "85%" or "8 5" is refused.
  if (ec != std::errc() || end != trimmed.data() + trimmed.size()) return std::nullopt;
  if (value < 0 || value > 100) return std::nullopt;
  return value;
}

std::optional<int> BatteryPercentFrom(const std::filesystem::path& powerSupplyRoot) {
  std::error_code ec;
  std::vector<std::filesystem::path> supplies;
  for (std::filesystem::directory_iterator it(powerSupplyRoot, ec), end; !ec && it != end; it.increment(ec)) {
    supplies.push_back(it->path());
  }
  std::sort(supplies.begin(), supplies.end());
  for (const auto& supply : supplies) {
    const std::string type = ReadSmallFile(supply / "type");
    // A supply with no readable type file is still tried.
    if (!type.empty() && type != "Battery") continue;
    // A battery slot with nothing in it reports no status (or "not present").
    if (ReadSmallFile(supply / "present") == "0") continue;
    if (ReadSmallFile(supply / "status").empty()) continue;
    if (auto percent = ParseBatteryPercent(ReadSmallFile(supply / "capacity"))) return percent;
  }
  return std::nullopt;
}

}  // namespace zelvik::platform
