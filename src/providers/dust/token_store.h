// Where the Dust sign-in keeps its four entries (tokens, workspace, region). The provider
// only names the entries; the program hands it a store backed by its secrets vault, and
// tests an in-memory one.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/error.h"

namespace zelvik::providers::dust {

inline constexpr const char* kAccessTokenEntry = "dust/access_token";
inline constexpr const char* kRefreshTokenEntry = "dust/refresh_token";
inline constexpr const char* kWorkspaceEntry = "dust/workspace_id";
inline constexpr const char* kRegionEntry = "dust/region";

class TokenStore {
 public:
  virtual ~TokenStore() = default;
  // An absent entry is an error of kind NotFound; callers treat every failure as empty.
  virtual Result<std::string> Get(const std::string& name) = 0;
  virtual Error Set(const std::string& name, const std::string& value) = 0;
  virtual Error Delete(const std::string& name) = 0;
};

using TokenStorePtr = std::shared_ptr<TokenStore>;

// A store that lives only in memory (tests, and a program without a vault).
class MemoryTokenStore : public TokenStore {
 public:
  Result<std::string> Get(const std::string& name) override {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(name);
    if (it == entries_.end()) return Error::New("secret not found", ErrorKind::NotFound);
    return it->second;
  }
  Error Set(const std::string& name, const std::string& value) override {
    std::lock_guard lock(mutex_);
    entries_[name] = value;
    return {};
  }
  Error Delete(const std::string& name) override {
    std::lock_guard lock(mutex_);
    entries_.erase(name);
    return {};
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> entries_;
};

}  // namespace zelvik::providers::dust
