// The per-chat tool decisions.
#include "tools/permissions.h"

#include <gtest/gtest.h>

namespace zelvik::tools {
namespace {

// Every unknown name, the empty one included, starts as DecisionAsk, and auto-approve starts off.
TEST(PermissionManager, AsksForEveryToolAtFirst) {
  PermissionManager manager;
  EXPECT_EQ(manager.Get("run_command"), DecisionAsk);
  EXPECT_EQ(manager.Get(""), DecisionAsk);
  EXPECT_FALSE(manager.AutoApprove);
}

// A later Set replaces only that tool's earlier decision.
TEST(PermissionManager, RemembersEachToolSeparatelyAndLaterChoicesWin) {
  PermissionManager manager;
  manager.Set("read_file", DecisionSession);
  EXPECT_EQ(manager.Get("read_file"), DecisionSession);
  EXPECT_EQ(manager.Get("write_file"), DecisionAsk);
  manager.Set("read_file", DecisionDeny);
  EXPECT_EQ(manager.Get("read_file"), DecisionDeny);
}

// While AutoApprove is on, every tool reads as DecisionSession. The stored choices return once it
// is turned off.
TEST(PermissionManager, AutoApproveOverridesWithoutForgetting) {
  PermissionManager manager;
  manager.Set("delete_file", DecisionDeny);
  manager.AutoApprove = true;
  EXPECT_EQ(manager.Get("delete_file"), DecisionSession);
  EXPECT_EQ(manager.Get("never_seen"), DecisionSession);
  manager.AutoApprove = false;
  EXPECT_EQ(manager.Get("delete_file"), DecisionDeny);
  EXPECT_EQ(manager.Get("never_seen"), DecisionAsk);
}

// DenyAll changes every tool that has a stored decision, even one stored as DecisionAsk. Tools
// never set still ask.
TEST(PermissionManager, DenyAllRefusesOnlyToolsAlreadyDecided) {
  PermissionManager manager;
  manager.Set("a", DecisionSession);
  manager.Set("b", DecisionAsk);
  manager.DenyAll();
  EXPECT_EQ(manager.Get("a"), DecisionDeny);
  EXPECT_EQ(manager.Get("b"), DecisionDeny);
  EXPECT_EQ(manager.Get("c"), DecisionAsk);
}

}  // namespace
}  // namespace zelvik::tools
