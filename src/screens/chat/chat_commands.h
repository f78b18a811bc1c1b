// The chat's background work: the commands that reach the provider, the tools and the
// session store for the session's intents, the messages they bring back, and the handles
// that stop them. Nothing here touches the screen's state.
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "contract/provider.h"
#include "core/context.h"
#include "core/error.h"
#include "screens/chat/chat_session.h"
#include "ui/runtime/cmd.h"

namespace zelvik::screens::chat {

// Messages the screen sends to itself. `gen` ties a stream's messages to the request
// they belong to, so nothing of a stopped request can reach a later one.
struct streamStartMsg {
  providers::ChunkReceiver ch;
  unsigned gen = 0;
};
struct chunkMsg {
  providers::ChatChunk chunk;
  unsigned gen = 0;
};
struct toolResultMsg {
  std::string callID, name, result;
  Error err;
  unsigned gen = 0;  // the tool run it belongs to; a stopped run's late result is dropped
};
struct remoteActionResultMsg {
  providers::ActionRequest action;
  Error err;
};
struct sessSavedMsg {
  std::string id;
};
// A save that failed: shows nothing, but lets a save held back behind it go ahead.
struct sessSaveFailedMsg {};
struct clearSaveStatusMsg {};
struct clipboardDoneMsg {
  int chars = 0;
};
struct clipboardErrMsg {
  Error err;
};
struct exportDoneMsg {
  std::string path;
};
struct exportErrMsg {
  Error err;
};

// The active skills' text for the system message ("" while no skill is active).
std::string skillsPrompt();

inline constexpr auto requestLimit = std::chrono::seconds(300);
inline constexpr auto toolLimit = std::chrono::seconds(30);

// The contexts of the work a chat has in the background. Everything ends with the chat
// (the owner's destruction); a request and a tool run can also be stopped on their own.
class BackgroundWork {
 public:
  BackgroundWork();
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // Ends with the chat.
  const Context& Life() const { return life_; }

  // A new request: its own context, with the 300-second limit, and its cancel. The wait
  // for chunks outlives that limit, so the provider can still report it as an error chunk.
  std::pair<Context, CancelFunc> StartRequest();
  void Receiving(providers::ChunkReceiver ch) { streamCh_ = std::move(ch); }
  // Waits for one chunk of the request `gen`; a closed channel is a chunk with only Done.
  ui::Cmd Read(unsigned gen) const;
  // The request is over (answered, failed or stopped): its work and the wait end.
  void EndRequest();

  // A tool run with its 30-second limit, and its cancel.
  std::pair<Context, CancelFunc> StartTool();
  void StopTool();
  void ToolEnded() { cancelTool_ = {}; }

 private:
  Context life_;
  CancelFunc endLife_;
  providers::ChunkReceiver streamCh_;
  CancelFunc cancelStream_;   // the request: its deadline and the provider's work
  CancelFunc cancelReading_;  // the wait for the next chunk
  Context readCtx_ = Context::Background();
  CancelFunc cancelTool_;
};

// Calls the provider's Chat with the request, its system message made of the active
// skills' text and `ownPrompt`. Delivers streamStartMsg, or a failed chunk when the
// request cannot even start (its context is then cancelled).
ui::Cmd RequestCmd(providers::ProviderPtr provider, intent::SendRequest send, std::string ownPrompt, Context ctx,
                   CancelFunc cancel);
// Runs a tool call under `ctx` (cancelled when it returns); delivers toolResultMsg.
ui::Cmd ToolCmd(providers::ToolCall call, unsigned gen, Context ctx, CancelFunc cancel);
// Sends the user's answer to a remote action (30-second limit); delivers remoteActionResultMsg.
ui::Cmd ValidateActionCmd(std::shared_ptr<providers::RemoteActions> validator, providers::ActionRequest action,
                          bool approved, Context life);
// Saves the session under its title; delivers sessSavedMsg or sessSaveFailedMsg.
ui::Cmd SaveCmd(store::sessions::Session record);

}  // namespace zelvik::screens::chat
