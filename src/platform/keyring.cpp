// The credential stores that do not depend on the system: nothing, and memory.
#include "platform/keyring.h"

namespace zelvik::platform {

namespace {
// The NotFound kind lets callers tell an absent credential apart from a failed store.
Error NotFound(const std::string& target) {
  return Error::New("credential " + target + " not found", ErrorKind::NotFound);
}
}  // namespace

Result<std::string> NoCredentialStore::Get(const std::string& target) { return NotFound(target); }

// Fails with a plain error, not NotFound, so a caller knows nothing was written.
Error NoCredentialStore::Set(const std::string&, const std::string&, const std::string&) {
  return Error::New("no credential store on this system");
}

Error NoCredentialStore::Delete(const std::string& target) { return NotFound(target); }

Result<std::string> MemoryCredentialStore::Get(const std::string& target) {
  std::lock_guard lock(mu_);
  // A switched-on failure is checked before the lookup, so it wins even when the target exists.
  if (getFailure_) return getFailure_;
  auto it = entries_.find(target);
  if (it == entries_.end()) return NotFound(target);
  return it->second.secret;
}

Error MemoryCredentialStore::Set(const std::string& target, const std::string& user, const std::string& secret) {
  std::lock_guard lock(mu_);
  if (setFailure_) return setFailure_;
  // Replaces an existing entry entirely, account name included.
  entries_[target] = Entry{user, secret};
  return {};
}

Error MemoryCredentialStore::Delete(const std::string& target) {
  std::lock_guard lock(mu_);
  if (deleteFailure_) return deleteFailure_;
  // erase returns how many entries it removed, so 0 means the target was absent.
  if (entries_.erase(target) == 0) return NotFound(target);
  return {};
}

void MemoryCredentialStore::FailGet(Error err) {
  std::lock_guard lock(mu_);
  // Stored under the mutex, so a Get running on another thread sees either the old failure or the
  // new one.
  getFailure_ = std::move(err);
}

void MemoryCredentialStore::FailSet(Error err) {
  std::lock_guard lock(mu_);
  setFailure_ = std::move(err);
}

void MemoryCredentialStore::FailDelete(Error err) {
  std::lock_guard lock(mu_);
  deleteFailure_ = std::move(err);
}

// Ignores the switched-on failures, so a test can inspect the stored data while operations are
// made to fail.
std::string MemoryCredentialStore::UserOf(const std::string& target) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find(target);
  return it == entries_.end() ? std::string() : it->second.user;
}

std::size_t MemoryCredentialStore::Size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace zelvik::platform
