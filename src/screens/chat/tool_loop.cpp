// The tool-call loop: each call of an answer is run, refused or put to the user, its
// result goes back into the history, and after the last one the conversation is sent
// again. Remote actions announced mid-stream are approved or rejected the same way.
#include "screens/chat/chat.h"
#include "screens/chat/display.h"
#include "screens/chat/tool_text.h"
#include "tools/tools.h"

namespace zelvik::screens::chat {

namespace {
// Each local tool run and each remote-action validation gets its own 30-second limit.
constexpr auto toolLimit = std::chrono::seconds(30);

}  // namespace

// Takes the oldest queued call. A session approval runs it. A session denial answers it at once
// through the normal result path. Anything else opens the permission dialog and waits for a key.
// An empty queue gives no command.
ui::Cmd Model::processNextToolCall() {
  if (pendingCalls_.empty()) return {};
  auto call = pendingCalls_.front();
  pendingCalls_.erase(pendingCalls_.begin());
  switch (perms_->Get(call.Name)) {
    case tools::DecisionSession:
      return executeToolCmd(call);
    case tools::DecisionDeny:
      return ui::Yield(toolResultMsg{call.ID, call.Name, "[tool denied (session)]", {}, toolGen_});
    case tools::DecisionAsk:
    default:
      permDlg_ = newPermissionDialog(call);
      mode_ = modePerm;
      return {};
  }
}

ui::Cmd Model::executeToolCmd(const providers::ToolCall& tc) {
  // runningCall_ and cancelTool_ let stopToolsAndKeep cancel this run. The result carries toolGen_
  // as it was when the run started.
  auto [ctx, cancel] = Context::WithTimeout(life_, toolLimit);
  runningCall_ = tc;
  cancelTool_ = cancel;
  return [tc, ctx = ctx, cancel = cancel, gen = toolGen_]() -> ui::Msg {
    auto result = tools::Execute(ctx, tc.Name, tc.Arguments);
    cancel();
    return toolResultMsg{tc.ID, tc.Name, std::move(result).value_or({}), result.error(), gen};
  };
}

ui::Cmd Model::stopToolsAndKeep() {
  // Gives the running call and every queued call a "cancelled" result, so each call in the history
  // has an answer. Then it saves without sending the conversation again.
  cancelTool_();
  cancelTool_ = {};
  ++toolGen_;  // the stopped run's result, when it comes, is dropped
  std::vector<providers::ToolCall> unanswered;
  if (runningCall_) unanswered.push_back(*std::exchange(runningCall_, std::nullopt));
  unanswered.insert(unanswered.end(), pendingCalls_.begin(), pendingCalls_.end());
  pendingCalls_.clear();
  for (const auto& call : unanswered) {
    conv_.AddToolResult(call.ID, "[tool cancelled]", "[tool cancelled]", "[tool] " + call.Name, true);
  }
  statusLine_.clear();
  refreshViewport();
  followIfAuto();
  return autoSaveCmd();
}

ui::Cmd Model::handlePermKey(const ui::KeyMsg& key) {
  // The dialog first takes its own view keys. Only the keys it leaves over decide the call.
  if (permDlg_.HandleViewKey(key.name)) return {};
  const auto call = permDlg_.ToolCall;
  const auto& k = key.name;
  // 1 runs the call once, 2 allows the tool for the session, 3 denies it for the session, 4 turns
  // on auto-approve and tools, and Esc cancels only this call. Any other key does nothing.
  if (k == "1") {
    mode_ = modeChat;
    return executeToolCmd(call);
  }
  if (k == "2") {
    mode_ = modeChat;
    perms_->Set(call.Name, tools::DecisionSession);
    return executeToolCmd(call);
  }
  if (k == "3") {
    mode_ = modeChat;
    perms_->Set(call.Name, tools::DecisionDeny);
    return ui::Yield(toolResultMsg{call.ID, call.Name, "[tool denied by user]", {}, toolGen_});
  }
  if (k == "4") {
    mode_ = modeChat;
    perms_->AutoApprove = true;
    settings_.ToolsEnabled = true;
    return executeToolCmd(call);
  }
  if (k == "esc") {
    mode_ = modeChat;
    return ui::Yield(toolResultMsg{call.ID, call.Name, "[tool cancelled]", {}, toolGen_});
  }
  return {};
}

ui::Cmd Model::handleToolResult(const toolResultMsg& msg) {
  if (msg.gen != toolGen_) return {};  // a run the user stopped
  // Clears the running-call state only when the result belongs to that call.
  if (runningCall_ && runningCall_->ID == msg.callID) {
    runningCall_.reset();
    cancelTool_ = {};
  }
  // The model gets the raw result, or "Error: " plus the message. The user sees the one-line
  // summary.
  std::string forModel = msg.err ? "Error: " + msg.err.Message() : msg.result;
  auto summary = summarizeToolResult(msg.name, msg.result, msg.err);
  conv_.AddToolResult(msg.callID, forModel, summary.text, "[tool] " + msg.name, summary.isError);
  statusLine_.clear();
  refreshViewport();
  followIfAuto();
  if (!pendingCalls_.empty()) return processNextToolCall();
  // After the last queued call, the history with all results is sent as a new request.
  return sendMessage("");
}

ui::Cmd Model::processNextActionRequest() {
  // With nothing left in the queue, reading resumes. Otherwise the next action's dialog opens and
  // reading waits.
  if (pendingActions_.empty()) return readCmd();
  auto action = pendingActions_.front();
  pendingActions_.erase(pendingActions_.begin());
  permDlg_ = newRemoteActionDialog(action);
  mode_ = modePerm;
  return {};
}

ui::Cmd Model::handleRemoteActionKey(const ui::KeyMsg& key) {
  if (permDlg_.HandleViewKey(key.name)) return {};
  const auto& k = key.name;
  // 1, y and Y approve; 2, 3, n, N and Esc reject; any other key is ignored.
  bool approve = k == "1" || k == "y" || k == "Y";
  bool reject = k == "2" || k == "3" || k == "n" || k == "N" || k == "esc";
  if (!approve && !reject) return {};
  mode_ = modeChat;
  auto action = permDlg_.Action;
  // When the provider has no remote actions, the answer is not sent and the next action is shown.
  if (providers::As<providers::RemoteActions>(provider_)) return executeRemoteActionCmd(action, approve);
  return processNextActionRequest();
}

ui::Cmd Model::executeRemoteActionCmd(const providers::ActionRequest& action, bool approved) const {
  auto validator = providers::As<providers::RemoteActions>(provider_);
  // The 30-second limit starts when the command runs, not when it is built.
  return [validator, action, approved, life = life_]() -> ui::Msg {
    auto [ctx, cancel] = Context::WithTimeout(life, toolLimit);
    providers::ActionValidationRequest request{action.ConversationID, action.MessageID, action.ActionID, approved};
    auto err = validator->ValidateRemoteAction(ctx, request);
    cancel();
    return remoteActionResultMsg{action, err};
  };
}

ui::Cmd Model::handleRemoteActionResult(const remoteActionResultMsg& msg) {
  // A failed validation is added as an error turn made for showing only. Either way, reading
  // resumes once the action queue is empty.
  if (!streaming_) return {};  // the stream was stopped while the answer was sent
  if (msg.err) {
    turn failed;
    failed.role = roleTool;
    failed.content = "x Validation error: " + msg.err.Message();
    failed.label = "[remote] " + msg.action.Name;
    failed.isError = true;
    failed.kind = kindError;
    conv_.AddShownOnly(std::move(failed));
    refreshViewport();
    followIfAuto();
  }
  if (!pendingActions_.empty()) return processNextActionRequest();
  statusLine_.clear();
  streamPane_.SetStatus("");
  refreshStream();
  return readCmd();
}

}  // namespace zelvik::screens::chat
