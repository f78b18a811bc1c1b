// The per-chat table of tool decisions.
#include "tools/permissions.h"

namespace zelvik::tools {

Decision PermissionManager::Get(std::string_view toolName) const {
  if (AutoApprove.load()) return DecisionSession;
  std::lock_guard lock(mu_);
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

}  // namespace zelvik::tools
