// The dialog that asks the user about one local tool call or one remote action of the
// service, drawn over the whole chat screen.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "contract/provider.h"

namespace zelvik::screens::chat {

struct PermissionDialog {
  providers::ToolCall ToolCall;
  providers::ActionRequest Action;
  bool IsRemote = false;
  std::string stake;
  std::string prettyArgs;
  // The arguments shown whole ("v"), scrolled by rows, instead of cut to what fits.
  bool expanded = false;
  int scroll = 0;

  std::string View(int width, int height) const;
  // Keys that only change what the dialog shows ("v", and scrolling while expanded); true
  // when `key` was one of them. The answer keys are left to the chat screen.
  bool HandleViewKey(const std::string& key);

  // The arguments cleaned for drawing once, and their rows for the last width drawn: a
  // dialog redrawn every frame must not go over a long argument text each time.
  struct ArgRows {
    std::string clean;
    int width = -1;
    std::vector<std::string> rows;
  };
  std::shared_ptr<ArgRows> argRows = std::make_shared<ArgRows>();
  const std::vector<std::string>& ArgumentRows(int width) const;
};

PermissionDialog newPermissionDialog(const providers::ToolCall& call);
PermissionDialog newRemoteActionDialog(const providers::ActionRequest& action);

}  // namespace zelvik::screens::chat
