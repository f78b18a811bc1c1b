// The per-chat table of tool decisions.
#include "tools/permissions.h"

namespace zelvik::tools {

Decision PermissionManager::Get(std::string_view toolName) const {
  // AutoApprove is read before the lock is taken. It overrides every recorded decision,
  // DecisionDeny included.
  if (AutoApprove.load()) return DecisionSession;
  std::lock_guard lock(mu_);
  // The std::less<> comparator lets a string_view be looked up without building a std::string.
  auto it = decisions_.find(toolName);
  return it == decisions_.end() ? DecisionAsk : it->second;
}

void PermissionManager::Set(std::string_view toolName, Decision decision) {
  std::lock_guard lock(mu_);
  decisions_.insert_or_assign(std::string(toolName), decision);
}

void PermissionManager::DenyAll() {
  std::lock_guard lock(mu_);
  for (auto& [name, decision] : decisions_) decision = DecisionDeny;
}

std::vector<std::string> PermissionManager::Denied() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> names;
  for (const auto& [name, decision] : decisions_) {
    if (decision == DecisionDeny) names.push_back(name);
  }
  return names;
}

void PermissionManager::LiftDenials() {
  std::lock_guard lock(mu_);
  // Refused entries are erased rather than set to DecisionAsk, so Get falls back to DecisionAsk
  // for them, while DecisionSession entries stay.
  std::erase_if(decisions_, [](const auto& entry) { return entry.second == DecisionDeny; });
}

}  // namespace zelvik::tools
