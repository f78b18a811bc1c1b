// The chat screen: one conversation with one provider and one model. The conversation
// itself (history, streaming, the tool queue, saving, request assembly) is a ChatSession
// value; the screen holds the widgets and the mode, routes keys and messages, turns the
// session's intents into commands and dialogs, and draws.
//
// Files of this screen:
//   chat                 this screen: creation, keys, messages, intents into commands
//   chat_session         the conversation as a value, with the intents it returns
//   chat_commands        the background commands, their messages and their contexts
//   chat_view            the frame's pieces and rows; turn_lines: turns into the view's lines
//   conversation         the history sent and the turns shown, linked
//   conversation_view, stream_pane, bubbles, display   the scrolling view and what is drawn
//   permission_dialog, tool_text                        the tool loop's dialog and texts
//   slashcmd (menu), slash_context, slash_commands, slash_*   the slash commands
//   export, answer_copy, settings_panel, sidepanel
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "contract/provider.h"
#include "screens/chat/chat_commands.h"
#include "screens/chat/chat_session.h"
#include "screens/chat/conversation_view.h"
#include "screens/chat/permission_dialog.h"
#include "screens/chat/settings_panel.h"
#include "screens/chat/sidepanel.h"
#include "screens/chat/slash_context.h"
#include "screens/chat/slashcmd.h"
#include "screens/chat/stream_pane.h"
#include "screens/chat/turn_lines.h"
#include "store/sessions/session.h"
#include "tools/permissions.h"
#include "ui/runtime/model.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/textarea.h"

namespace zelvik::screens::chat {

enum screenMode : int { modeChat = 0, modePerm = 1, modeSettings = 2 };

class Model : public ui::Model, private SlashScreen {
 public:
  Model(providers::ProviderPtr p, std::string modelID, const std::string& modelName, int w, int h, int backScreen);
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  void LoadSession(const store::sessions::Session& sess);
  void LoadHistory(const std::vector<providers::ChatMessage>& msgs);

  ui::Cmd Init() override;
  ui::Cmd Update(const ui::Msg& msg) override;
  std::string View() const override;

  // State, for the root model and tests.
  const ChatSession& Session() const { return session_; }
  const std::vector<providers::ChatMessage>& History() const { return session_.Conv().History(); }
  const std::vector<turn>& Turns() const { return session_.Conv().Turns(); }
  const std::string& Title() const { return session_.Title(); }
  const std::string& ModelName() const { return session_.ModelName(); }
  const std::string& ModelID() const { return session_.ModelID(); }
  const std::string& SessID() const { return session_.SessID(); }
  const std::string& StatusLine() const { return session_.StatusLine(); }
  const std::string& StreamBuf() const { return session_.StreamBuf(); }
  bool Streaming() const { return session_.Streaming(); }
  long LastCharCount() const { return session_.LastCharCount(); }
  std::size_t PendingCalls() const { return session_.PendingCalls(); }
  bool ToolsEnabled() const { return session_.ToolsEnabled(); }
  void SetToolsEnabled(bool on) { session_.SetToolsEnabled(on); }
  bool AutoApproveTools() const { return session_.AutoApproveTools(); }
  tools::PermissionManager& Perms() { return session_.Perms(); }
  const std::string& SaveStatus() const { return saveStatus_; }
  screenMode Mode() const { return mode_; }
  bool PasteMode() const { return pasteHeld_.has_value(); }
  const std::string& PasteText() const;
  bool AutoScroll() const { return follow_.autoScroll; }
  int NewMsgCount() const { return follow_.newMsgCount; }
  int BackScreen() const { return backScreen_; }
  std::string InputValue() const { return textarea_.Value(); }
  const PermissionDialog& PermDialog() const { return permDlg_; }
  SettingsPanel& Settings() { return settings_; }
  const ConversationView& Conversation() const { return viewport_; }
  const SlashMenu& Slash() const { return slash_; }

 private:
  // Messages and keys.
  ui::Cmd update(const ui::Msg& msg);
  ui::Cmd handleKey(const ui::KeyMsg& key);
  ui::Cmd handleSlashKey(const ui::KeyMsg& key, bool& consumed);
  ui::Cmd handleChatKey(const ui::KeyMsg& key, bool& consumed);
  ui::Cmd handlePermKey(const ui::KeyMsg& key);
  ui::Cmd handleRemoteActionKey(const ui::KeyMsg& key);
  ui::Cmd resize(int w, int h);
  ui::Cmd notice(std::string text, std::chrono::seconds clearAfter);
  ui::Cmd leaveTo(int screen);
  bool scrollsView(const ui::KeyMsg& key) const;
  void afterScroll(bool towardsEnd);
  SlashContext slashContext();
  // After a slash command ran or its result came: the view shows what it did.
  ui::Cmd afterSlash(ui::Cmd cmd);
  void afterInput();

  // The session's operations, with what the screen does around them.
  ui::Cmd send(const std::string& text);
  ui::Cmd sendInput(const std::string& text);
  ui::Cmd handleChunk(const chunkMsg& msg);
  ui::Cmd handleToolResult(const toolResultMsg& msg);
  ui::Cmd handleRemoteActionResult(const remoteActionResultMsg& msg);
  void stopStream();
  ui::Cmd stopAndKeep();
  ui::Cmd stopToolsAndKeep();
  // Turns the session's intents into commands and dialogs.
  ui::Cmd apply(Intents intents);

  // SlashScreen
  ui::Cmd Send(const std::string& text) override { return send(text); }
  ui::Cmd Leave(int screen) override { return leaveTo(screen); }

  // The view.
  void refreshViewport();
  void followIfAuto();
  int menuRoom() const;
  int conversationHeight() const;
  // Gives the conversation the rows the overlays leave; after every message.
  void relayout();
  std::string inputLabel() const;

  providers::ProviderPtr provider_;
  ChatSession session_;
  StreamPane streamPane_;
  ConversationView viewport_{streamPane_};
  TurnLines turnLines_;
  ui::TextArea textarea_;
  ui::Spinner spinner_;
  screenMode mode_ = modeChat;
  PermissionDialog permDlg_;
  SettingsPanel settings_;
  SidePanel panel_;
  SlashMenu slash_;
  struct ScreenSize {
    int width = 0, height = 0;
    bool ready = false;  // a size is known
  } size_;
  int backScreen_ = 0;
  // Whether the view follows new content, and the answers that came while it did not.
  struct Following {
    bool autoScroll = true;
    int newMsgCount = 0;
  } follow_;
  // A long message held for confirmation (the paste banner), if any.
  std::optional<std::string> pasteHeld_;
  std::string saveStatus_;  // the side panel's transient notice
  // The screen asked to be left: results still on their way start nothing new.
  bool leaving_ = false;
  // Everything the screen starts in the background ends with the screen. Last, so it is
  // the first to go: the provider stops generating an answer nobody reads.
  BackgroundWork work_;
};

}  // namespace zelvik::screens::chat
