// The chat screen: one conversation with one provider and one model. It sends the
// conversation, streams the answer in one chunk per loop turn, runs or asks about the
// tools the model calls, saves the conversation after every completed answer, and draws
// the conversation, the side panel and the input box.
//
// Files of this screen: chat.cpp (creation, keys, messages), conversation.cpp (the
// history and the shown turns as one value), stream.cpp (sending, streaming, stopping,
// saving), tool_loop.cpp (tool calls and remote actions), view.cpp (layout, drawing and
// the conversation's rendered lines), slash_commands.cpp (the command table).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "contract/provider.h"
#include "core/context.h"
#include "screens/chat/conversation.h"
#include "screens/chat/conversation_view.h"
#include "screens/chat/permission_dialog.h"
#include "screens/chat/settings_panel.h"
#include "screens/chat/sidepanel.h"
#include "screens/chat/slashcmd.h"
#include "screens/chat/stream_pane.h"
#include "store/sessions/session.h"
#include "tools/permissions.h"
#include "ui/runtime/model.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/textarea.h"

namespace zelvik::screens::chat {

enum screenMode : int { modeChat = 0, modePerm = 1, modeSettings = 2 };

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

// The identity text every request starts with.
extern const char* const identityPrompt;
// The active skills' text for the system message ("" while no skill is active).
std::string skillsPrompt();
// The short display name of a model: after the last "/" of `modelName` when that is set
// and differs from `modelID`, else after the last "/" of `modelID`.
std::string shortModelName(const std::string& modelID, const std::string& modelName);

class Model : public ui::Model {
  friend struct SlashCommands;  // the slash commands act on the conversation

 public:
  Model(providers::ProviderPtr p, std::string modelID, const std::string& modelName, int w, int h, int backScreen);
  ~Model() override;
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  void LoadSession(const store::sessions::Session& sess);
  void LoadHistory(const std::vector<providers::ChatMessage>& msgs);

  ui::Cmd Init() override;
  ui::Cmd Update(const ui::Msg& msg) override;
  std::string View() const override;

  // State, for the root model and tests.
  const std::vector<providers::ChatMessage>& History() const { return conv_.History(); }
  const std::vector<turn>& Turns() const { return conv_.Turns(); }
  const std::string& Title() const { return title_; }
  const std::string& ModelName() const { return modelName_; }
  const std::string& SessID() const { return sessID_; }
  const std::string& SaveStatus() const { return saveStatus_; }
  const std::string& StatusLine() const { return statusLine_; }
  const std::string& StreamBuf() const { return streamBuf_; }
  bool Streaming() const { return streaming_; }
  screenMode Mode() const { return mode_; }
  bool PasteMode() const { return pasteMode_; }
  const std::string& PasteText() const { return pasteText_; }
  bool AutoScroll() const { return autoScroll_; }
  int NewMsgCount() const { return newMsgCount_; }
  bool ToolsEnabled() const { return toolsEnabled_; }
  void SetToolsEnabled(bool on) { toolsEnabled_ = on; }
  int BackScreen() const { return backScreen_; }
  long LastCharCount() const { return lastCharCount_; }
  std::string InputValue() const { return textarea_.Value(); }
  const PermissionDialog& PermDialog() const { return permDlg_; }
  tools::PermissionManager& Perms() { return *perms_; }
  SettingsPanel& Settings() { return settings_; }
  const ConversationView& Conversation() const { return viewport_; }
  std::size_t PendingCalls() const { return pendingCalls_.size(); }
  const SlashMenu& Slash() const { return slash_; }
  bool AutoApproveTools() const { return autoApproveTools_; }
  const std::string& ModelID() const { return modelID_; }

 private:
  // chat.cpp
  ui::Cmd update(const ui::Msg& msg);
  ui::Cmd handleKey(const ui::KeyMsg& key);
  ui::Cmd handleChatKey(const ui::KeyMsg& key, bool& consumed);
  ui::Cmd resize(int w, int h);
  ui::Cmd notice(std::string text, std::chrono::seconds clearAfter);
  ui::Cmd leaveTo(int screen);
  bool scrollsView(const ui::KeyMsg& key) const;
  void afterScroll(bool towardsEnd);

  // stream.cpp
  ui::Cmd sendMessage(const std::string& text);
  ui::Cmd sendInput(const std::string& text);
  ui::Cmd readCmd() const;
  ui::Cmd handleStreamStart(const streamStartMsg& msg);
  ui::Cmd handleChunk(const chunkMsg& msg);
  void stopStream();
  // Esc while an answer streams: stop it, keep what came on screen, save the rest.
  ui::Cmd stopAndKeep();
  void keepPartialAnswer();
  void endRequest();
  ui::Cmd autoSaveCmd();
  ui::Cmd saveNow();

  // tool_loop.cpp
  ui::Cmd processNextToolCall();
  ui::Cmd executeToolCmd(const providers::ToolCall& tc);
  // Esc while a tool runs: stop it, answer it and the calls still waiting with "[tool
  // cancelled]" (so the history stays a valid one), send nothing more.
  ui::Cmd stopToolsAndKeep();
  ui::Cmd processNextActionRequest();
  ui::Cmd handlePermKey(const ui::KeyMsg& key);
  ui::Cmd handleRemoteActionKey(const ui::KeyMsg& key);
  ui::Cmd executeRemoteActionCmd(const providers::ActionRequest& action, bool approved) const;
  ui::Cmd handleToolResult(const toolResultMsg& msg);
  ui::Cmd handleRemoteActionResult(const remoteActionResultMsg& msg);

  // view.cpp
  void refreshViewport();
  void refreshStream();
  void followIfAuto();
  std::vector<std::string> turnBlock(turn& t, int bubbleWidth);
  int bubbleWidth() const;
  int markdownWidth() const;
  std::string inputLabel() const;
  std::string pasteBanner() const;
  std::string newAnswersBadge() const;
  // The rows the slash menu may take, and the conversation's height once the rows below
  // it (separator, menu, banners, input label and box, footer) are counted.
  int menuRoom() const;
  int conversationHeight() const;
  // Gives the conversation the rows the overlays leave; after every message.
  void relayout();
  static constexpr int fixedRows = 6;  // separator, input label, input box (3), footer
  static constexpr int minConversationRows = 3;
  std::string footer() const;

  providers::ProviderPtr provider_;
  std::string providerName_;
  std::string modelID_;
  std::string modelName_;
  std::string title_;
  chat::Conversation conv_;  // the history sent and the turns shown
  StreamPane streamPane_;
  ConversationView viewport_{streamPane_};
  ui::TextArea textarea_;
  ui::Spinner spinner_;
  bool streaming_ = false;
  std::string streamBuf_;
  providers::ChunkReceiver streamCh_;
  CancelFunc cancelStream_;   // the request: its deadline and the provider's work
  CancelFunc cancelReading_;  // the wait for the next chunk
  Context readCtx_ = Context::Background();
  unsigned streamGen_ = 0;
  std::vector<providers::ToolCall> pendingCalls_;
  std::optional<providers::ToolCall> runningCall_;  // the tool call running now
  CancelFunc cancelTool_;
  unsigned toolGen_ = 0;
  std::vector<providers::ActionRequest> pendingActions_;
  std::string statusLine_;
  std::string sessID_;
  std::string saveStatus_;
  std::chrono::steady_clock::time_point streamStart_{};
  std::chrono::steady_clock::duration lastDur_{};
  long lastCharCount_ = 0;
  std::shared_ptr<tools::PermissionManager> perms_;
  bool toolsEnabled_ = true;
  screenMode mode_ = modeChat;
  PermissionDialog permDlg_;
  SettingsPanel settings_;
  SidePanel panel_;
  int width_ = 0, height_ = 0;
  bool ready_ = false;
  int backScreen_ = 0;
  bool autoScroll_ = true;
  int newMsgCount_ = 0;
  bool pasteMode_ = false;
  std::string pasteText_;
  bool autoApproveTools_ = false;
  SlashMenu slash_;
  // The screen asked to be left: results still on their way start nothing new.
  bool leaving_ = false;

  // Everything the screen starts in the background ends with the screen.
  Context life_;
  CancelFunc endLife_;
  // Saving: one save at a time. A first save assigns the identifier, and a later one must
  // not be overtaken by an older copy, so a save asked for meanwhile waits its turn (and
  // then writes the history as it is by then).
  bool saveInFlight_ = false;
  bool saveAgain_ = false;
  // How many finished turns the view's lines hold, and for which bubble width.
  std::size_t linedTurns_ = 0;
  unsigned linedRevision_ = 0;
  int linedWidth_ = 0;
  bool showingEmpty_ = false;
};

}  // namespace zelvik::screens::chat
