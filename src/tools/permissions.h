// What the user decided, for one chat, about each local tool: ask every time, run
// without asking for the rest of the chat, or refuse without asking; and whether every
// tool is approved at once. Nothing of it is saved.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zelvik::tools {

enum Decision : int {
  DecisionAsk = 0,      // show the permission dialog
  DecisionSession = 1,  // run without asking, for the life of this chat
  DecisionDeny = 2,     // refuse without asking, for the life of this chat
};

class PermissionManager {
 public:
  PermissionManager() = default;
  PermissionManager(const PermissionManager&) = delete;
  PermissionManager& operator=(const PermissionManager&) = delete;

  // DecisionSession while AutoApprove is set; otherwise the recorded decision, or
  // DecisionAsk for a tool without one.
  Decision Get(std::string_view toolName) const;

  // Records `decision` for the tool, replacing an earlier one.
  void Set(std::string_view toolName, Decision decision);

  // Every tool that already has a decision is refused from now on; the others keep asking.
  void DenyAll();

  // The tools refused for this chat, by name.
  std::vector<std::string> Denied() const;
  // Every refused tool asks again.
  void LiftDenials();

  // When set, every tool counts as DecisionSession. Read and written directly by the tool
  // loop and the chat settings panel; atomic so either may touch it from any thread.
  std::atomic<bool> AutoApprove{false};

 private:
  mutable std::mutex mu_;
  std::map<std::string, Decision, std::less<>> decisions_;
};

}  // namespace zelvik::tools
