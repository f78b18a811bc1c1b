/*
 * Implements the contexts and commands of a chat's background work. Every context derives from
 * life_, so ending it stops everything. A request gets a reading context and, under it, a timed
 * request context; Read waits on the stored channel under the reading context. A tool run gets its
 * own timed context. Each command factory returns a closure that runs off the update loop and
 * turns the outcome of the provider, a tool, a remote action or a save into one message for the
 * screen.
 */
#include "screens/chat/chat_commands.h"

#include "skills/local.h"
#include "store/sessions/history.h"
#include "tools/tools.h"

namespace zelvik::screens::chat {

std::string skillsPrompt() { return skills::BuildSkillsPrompt(); }

BackgroundWork::BackgroundWork() {
  auto [life, end] = Context::WithCancel(Context::Background());
  life_ = life;
  endLife_ = end;
}

BackgroundWork::~BackgroundWork() {
  // Nobody reads the answer once the chat is gone: stop the provider generating it.
  cancelStream_();
  cancelReading_();
  endLife_();
  streamCh_ = {};
}

std::pair<Context, CancelFunc> BackgroundWork::StartRequest() {
  auto [readCtx, cancelReading] = Context::WithCancel(life_);
  // The deadline sits under the reading context, so stopping the reading also stops the request.
  // When the request times out the reading goes on, so the provider's error chunk can still
  // arrive.
  auto [requestCtx, cancelRequest] = Context::WithTimeout(readCtx, requestLimit);
  readCtx_ = readCtx;
  cancelReading_ = cancelReading;
  cancelStream_ = cancelRequest;
  return {requestCtx, cancelRequest};
}

ui::Cmd BackgroundWork::Read(unsigned gen) const {
  return [ch = streamCh_, ctx = readCtx_, gen]() -> ui::Msg {
    auto got = ch.Receive(ctx);
    // A cancelled wait delivers no chunk at all.
    if (got.status == ReceiveStatus::Cancelled) return {};  // stopped: nobody waits for it
    // Any other status without a value, such as a closed channel, becomes a Done chunk with the
    // same gen, so the request ends the usual way.
    if (got.status != ReceiveStatus::Value) {
      providers::ChatChunk closed;
      closed.Done = true;
      return chunkMsg{std::move(closed), gen};
    }
    return chunkMsg{std::move(*got.value), gen};
  };
}

void BackgroundWork::EndRequest() {
  // The channel is dropped first, and both cancels are reset afterwards so that nothing here
  // refers to the finished request.
  streamCh_ = {};
  cancelStream_();
  cancelReading_();
  cancelStream_ = {};
  cancelReading_ = {};
}

std::pair<Context, CancelFunc> BackgroundWork::StartTool() {
  auto [ctx, cancel] = Context::WithTimeout(life_, toolLimit);
  cancelTool_ = cancel;
  return {ctx, cancel};
}

void BackgroundWork::StopTool() {
  cancelTool_();
  cancelTool_ = {};
}

ui::Cmd RequestCmd(providers::ProviderPtr provider, intent::SendRequest send, std::string ownPrompt, Context ctx,
                   CancelFunc cancel) {
  return [provider = std::move(provider), send = std::move(send), own = std::move(ownPrompt), ctx = std::move(ctx),
          cancel = std::move(cancel)]() mutable -> ui::Msg {
    // The system message is rebuilt when the command runs, so it holds the skills active at that
    // moment. The request must have at least one message, and the first one is the system message.
    send.request.Messages.front().Content = ChatSession::SystemMessage(skillsPrompt(), own);
    auto started = provider->Chat(ctx, send.request);
    if (!started.ok()) {
      // A failed start cancels the context at once and is reported as a Done chunk carrying the
      // error, the same path a stream ending in error takes.
      cancel();
      providers::ChatChunk failed;
      failed.Err = started.err;
      failed.Done = true;
      return chunkMsg{std::move(failed), send.generation};
    }
    return streamStartMsg{std::move(started.value), send.generation};
  };
}

ui::Cmd ToolCmd(providers::ToolCall call, unsigned gen, Context ctx, CancelFunc cancel) {
  return [call = std::move(call), gen, ctx = std::move(ctx), cancel = std::move(cancel)]() -> ui::Msg {
    auto result = tools::Execute(ctx, call.Name, call.Arguments);
    // Cancelled as soon as the tool returns, which releases its timer; the result and the error
    // both go back tagged with gen.
    cancel();
    return toolResultMsg{call.ID, call.Name, std::move(result.value), result.err, gen};
  };
}

ui::Cmd ValidateActionCmd(std::shared_ptr<providers::RemoteActions> validator, providers::ActionRequest action,
                          bool approved, Context life) {
  return [validator = std::move(validator), action = std::move(action), approved, life = std::move(life)]() -> ui::Msg {
    // The limit is taken under the chat's life when the command runs, so closing the chat aborts
    // the validation.
    auto [ctx, cancel] = Context::WithTimeout(life, toolLimit);
    providers::ActionValidationRequest request{action.ConversationID, action.MessageID, action.ActionID, approved};
    auto err = validator->ValidateRemoteAction(ctx, request);
    cancel();
    return remoteActionResultMsg{action, err};
  };
}

ui::Cmd SaveCmd(store::sessions::Session record) {
  return [record = std::move(record)]() mutable -> ui::Msg {
    // The title is worked out from the ID and the messages when the save runs. Any error from Save
    // becomes a sessSaveFailedMsg that carries no details.
    record.Title = store::sessions::TitleForResave(record.ID, record.Messages);
    if (auto err = store::sessions::Save(record)) return sessSaveFailedMsg{};
    return sessSavedMsg{record.ID};
  };
}

}  // namespace zelvik::screens::chat
