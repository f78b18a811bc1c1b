// The system's credential store, reached by target name: the Windows Credential Manager,
// the desktop Secret Service on POSIX systems (through libsecret, loaded when first
// needed), or nothing at all when neither is there. The secrets store keeps a copy of every key here so that a vault it
// can no longer open can be refilled.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/error.h"

namespace zelvik::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The secret stored under `target`; an error of kind NotFound when there is none.
  virtual Result<std::string> Get(const std::string& target) = 0;

  // Stores `secret` under `target` for the account name `user`, replacing an existing one.
  virtual Error Set(const std::string& target, const std::string& user, const std::string& secret) = 0;

  // Removes the credential under `target`; an error of kind NotFound when there was none.
  virtual Error Delete(const std::string& target) = 0;
};

using CredentialStorePtr = std::shared_ptr<CredentialStore>;

// The process's system credential store (never null). On POSIX systems it is the Secret
// Service when a session bus is configured, the Secret Service library can be loaded and a
// secret service is reachable on the bus, and otherwise a store that holds nothing. Its
// first use decides which; an unreachable or hanging service costs at most the time limit
// once, after which it counts as absent.
CredentialStorePtr SystemCredentialStore();

// The shared library through which POSIX systems reach the Secret Service. It is loaded at
// the store's first use, and only when a session bus is configured, so the program starts
// without it and runs without it (keys then live in the encrypted vault alone).
inline constexpr const char* kSecretServiceLibrary = "libsecret-1.so.0";

// A fresh system store with its own time limit for each call (for tests of the limit) and
// the library to load for it (for tests of a system without it; unused on Windows).
CredentialStorePtr MakeSystemCredentialStore(std::chrono::milliseconds timeLimit,
                                             const std::string& library = kSecretServiceLibrary);

// A store that holds nothing: Get and Delete report NotFound, Set fails.
class NoCredentialStore final : public CredentialStore {
 public:
  Result<std::string> Get(const std::string& target) override;
  Error Set(const std::string& target, const std::string& user, const std::string& secret) override;
  Error Delete(const std::string& target) override;
};

// An in-memory store for tests, with failures that can be switched on per operation.
class MemoryCredentialStore final : public CredentialStore {
 public:
  Result<std::string> Get(const std::string& target) override;
  Error Set(const std::string& target, const std::string& user, const std::string& secret) override;
  Error Delete(const std::string& target) override;

  // While set, the operation fails with this error (an empty error switches it off).
  void FailGet(Error err);
  void FailSet(Error err);
  void FailDelete(Error err);

  // The account name last stored with `target`, empty when absent.
  std::string UserOf(const std::string& target) const;
  std::size_t Size() const;

 private:
  struct Entry {
    std::string user;
    std::string secret;
  };
  mutable std::mutex mu_;
  std::map<std::string, Entry> entries_;
  Error getFailure_, setFailure_, deleteFailure_;
};

}  // namespace zelvik::platform
