// Helpers of the tool tests: a temporary folder tree and a call with JSON arguments.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/json.h"

namespace zelvik::tools::fixture {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvik-tools-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    path_ = std::filesystem::canonical(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

  // Writes `content` at `rel`, creating folders on the way.
  void Write(const std::string& rel, const std::string& content) const {
    auto target = path_ / rel;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << content;
  }

 private:
  std::filesystem::path path_;
};

inline Json Args(std::initializer_list<std::pair<const char*, Json>> pairs) {
  Json args = Json::object();
  for (const auto& [key, value] : pairs) args[key] = value;
  return args;
}

}  // namespace zelvik::tools::fixture
