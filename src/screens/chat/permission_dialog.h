// The dialog that asks the user about one local tool call or one remote action of the
// service, drawn over the whole chat screen.
#pragma once

#include <string>

#include "providers/provider.h"

namespace zelvik::screens::chat {

struct PermissionDialog {
  providers::ToolCall ToolCall;
  providers::ActionRequest Action;
  bool IsRemote = false;
  std::string stake;
  std::string prettyArgs;

  std::string View(int width, int height) const;
};

PermissionDialog newPermissionDialog(const providers::ToolCall& call);
PermissionDialog newRemoteActionDialog(const providers::ActionRequest& action);

}  // namespace zelvik::screens::chat
