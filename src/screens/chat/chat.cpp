#include "screens/chat/chat.h"

#include <variant>

#include "core/text.h"
#include "screens/chat/chat_view.h"
#include "screens/chat/display.h"
#include "screens/chat/slash_commands.h"
#include "screens/msgs.h"
#include "ui/runtime/events.h"
#include "ui/style/frame.h"
#include "ui/style/layout.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"
#include "ui/widgets/cursor.h"

namespace zelvik::screens::chat {

namespace {

ChatIdentity identityOf(const providers::ProviderPtr& p) {
  if (!p) return {};
  return {p->ID(), p->Name(), p->GetTraits()};
}

// The provider state saved with a session, so that a resumed one goes on where it was.
constexpr const char* conversationStateKey = "dust_conversation_id";

}  // namespace

Model::Model(providers::ProviderPtr p, std::string modelID, const std::string& modelName, int w, int h, int backScreen)
    : provider_(std::move(p)),
      session_(identityOf(provider_), std::move(modelID), modelName, std::make_shared<tools::PermissionManager>()),
      settings_(session_.SharedPerms(), true),
      backScreen_(backScreen) {
  streamPane_.SetModelName(session_.ModelName());

  textarea_.placeholder = "Type a message...";
  textarea_.charLimit = 0;
  textarea_.showLineNumbers = false;
  textarea_.SetHeight(3);
  textarea_.keys.insertNewline = {"ctrl+j"};
  textarea_.Focus();

  spinner_ = ui::Spinner(ui::SpinnerFrames{{"-", "\\", "|", "/"}, std::chrono::milliseconds(100)});

  size_.width = w;
  size_.height = h;
  size_.ready = w > 0;
  textarea_.SetWidth(InputWidth(w));
  viewport_.SetSize(ConversationWidth(w), std::max(h - 6, 5));
  refreshViewport();
  relayout();
}

const std::string& Model::PasteText() const {
  static const std::string none;
  return pasteHeld_ ? *pasteHeld_ : none;
}

void Model::LoadSession(const store::sessions::Session& sess) {
  session_.LoadSession(sess);
  refreshViewport();
  followIfAuto();
  auto it = sess.ProviderState.find(conversationStateKey);
  if (it != sess.ProviderState.end() && !it->second.empty()) {
    if (auto state = providers::As<providers::ConversationState>(provider_)) state->SetConversationID(it->second);
  }
}

void Model::LoadHistory(const std::vector<providers::ChatMessage>& msgs) {
  session_.LoadHistory(msgs);
  refreshViewport();
  followIfAuto();
}

ui::Cmd Model::Init() { return ui::Batch(ui::Blink(), spinner_.Tick(), panel_.Init()); }

ui::Cmd Model::resize(int w, int h) {
  size_.width = w;
  size_.height = h;
  viewport_.SetSize(ConversationWidth(w), std::max(h - 6, 5));
  textarea_.SetWidth(InputWidth(w));
  size_.ready = true;
  refreshViewport();
  return {};
}

ui::Cmd Model::notice(std::string text, std::chrono::seconds clearAfter) {
  saveStatus_ = std::move(text);
  return ui::Cmd::Tick(clearAfter, [](ui::TickClock::time_point) { return ui::Msg(clearSaveStatusMsg{}); });
}

ui::Cmd Model::leaveTo(int screen) {
  // Leaving by any route ends the request in flight, as Esc does.
  stopStream();
  leaving_ = true;
  return NavigateTo(screen);
}

SlashContext Model::slashContext() { return {session_, settings_, provider_, work_.Life(), *this}; }

ui::Cmd Model::afterSlash(ui::Cmd cmd) {
  // A command may have changed the conversation or the model: show what it did.
  streamPane_.SetModelName(session_.ModelName());
  refreshViewport();
  followIfAuto();
  return cmd;
}

ui::Cmd Model::Update(const ui::Msg& msg) {
  auto cmd = update(msg);
  relayout();
  return cmd;
}

ui::Cmd Model::update(const ui::Msg& msg) {
  if (auto* size = msg.As<ui::WindowSizeMsg>()) return resize(size->width, size->height);
  if (leaving_ && (msg.Is<toolResultMsg>() || msg.Is<remoteActionResultMsg>())) return {};
  if (auto* key = msg.As<ui::KeyMsg>()) return handleKey(*key);
  if (auto* m = msg.As<streamStartMsg>()) {
    if (!session_.AcceptsStream(m->gen)) return {};  // the request was stopped meanwhile
    work_.Receiving(m->ch);
    return ui::Batch(work_.Read(m->gen), panel_.StartPulse());
  }
  if (auto* m = msg.As<chunkMsg>()) return handleChunk(*m);
  if (auto* m = msg.As<toolResultMsg>()) return handleToolResult(*m);
  if (auto* m = msg.As<remoteActionResultMsg>()) return handleRemoteActionResult(*m);
  if (auto* m = msg.As<sessSavedMsg>()) return apply(session_.Saved(m->id));
  if (msg.Is<sessSaveFailedMsg>()) return apply(session_.SaveFailed());
  if (msg.Is<clearSaveStatusMsg>()) {
    saveStatus_.clear();
    return {};
  }
  if (auto* m = msg.As<clipboardDoneMsg>()) {
    return notice("✓ Copied " + std::to_string(m->chars) + " chars to clipboard", std::chrono::seconds(3));
  }
  if (auto* m = msg.As<clipboardErrMsg>()) return notice("✗ Clipboard: " + m->err.Message(), std::chrono::seconds(3));
  if (auto* m = msg.As<exportDoneMsg>()) return notice("✓ Saved: " + m->path, std::chrono::seconds(4));
  if (auto* m = msg.As<exportErrMsg>()) return notice("✗ Export error: " + m->err.Message(), std::chrono::seconds(4));
  // Files marked on the workspace screen join the context as /context adds them.
  if (auto* m = msg.As<AddContextFilesMsg>()) return LoadMarkedFilesCmd(m->Files);
  bool slashHandled = false;
  auto ctx = slashContext();
  auto slashCmd = HandleSlashMsg(ctx, msg, slashHandled);
  if (slashHandled) return afterSlash(std::move(slashCmd));
  if (msg.Is<ui::SpinnerTickMsg>()) return spinner_.Update(msg);
  if (msg.Is<sysInfoTickMsg>() || msg.Is<brandTickMsg>() || msg.Is<panelTickMsg>() || msg.Is<sysInfoMsg>()) {
    return panel_.Update(msg, session_.Streaming());
  }

  // Everything else: the editors' cursors (each keeps its own blinking going whichever
  // mode is shown), the mouse.
  ui::Cmd cmd = ui::Batch(textarea_.Update(msg), settings_.Update(msg));
  if (auto* mouse = msg.As<ui::MouseMsg>(); mouse && mode_ == modeChat) {
    viewport_.Update(msg);
    if (mouse->action == ui::MouseAction::WheelUp) afterScroll(false);
    if (mouse->action == ui::MouseAction::WheelDown) afterScroll(true);
  }
  return cmd;
}

// ---- Keys ----

ui::Cmd Model::handleKey(const ui::KeyMsg& key) {
  if (mode_ == modePerm) {
    return permDlg_.IsRemote ? handleRemoteActionKey(key) : handlePermKey(key);
  }
  if (mode_ == modeSettings) {
    auto result = settings_.HandleKey(key);
    session_.SetToolsEnabled(settings_.ToolsEnabled);
    if (result.close) mode_ = modeChat;
    return result.cmd;
  }
  // The slash menu takes its keys here, before the screen's own.
  bool consumed = false;
  auto cmd = handleSlashKey(key, consumed);
  if (consumed) return cmd;
  cmd = handleChatKey(key, consumed);
  if (consumed) return cmd;
  // Typed text goes to the input only: the conversation scrolls on keys that type nothing.
  if (scrollsView(key)) {
    viewport_.Update(key);
    const auto& k = key.name;
    afterScroll(k == "down" || k == "pgdown" || k == "end");
    return {};
  }
  auto editCmd = textarea_.Update(key);
  afterInput();
  return editCmd;
}

void Model::afterInput() { slash_.Refresh(textarea_.Value(), OfferOf(session_)); }

ui::Cmd Model::handleSlashKey(const ui::KeyMsg& key, bool& consumed) {
  consumed = true;
  const auto& k = key.name;
  const bool streaming = session_.Streaming();
  if (k == "ctrl+r" || k == "ctrl+z") {
    if (streaming) return {};
    auto ctx = slashContext();
    return afterSlash(RunSlashCommand(ctx, k == "ctrl+r" ? "retry" : "undo", ""));
  }
  if (slash_.Active()) {
    if (k == "up" || k == "down" || k == "esc") {
      if (k == "up") slash_.Up();
      if (k == "down") slash_.Down();
      if (k == "esc") slash_.Close();
      return {};
    }
    if (k == "tab") {
      if (auto text = slash_.Completion()) {
        textarea_.SetValue(*text);
        afterInput();
      }
      return {};
    }
    if (k == "enter" && !streaming && slash_.Lists()) {
      auto selected = *slash_.Selection();
      textarea_.Reset();
      slash_.Close();
      return ui::Yield(ui::Msg(selected));
    }
  }
  // "/word" that the menu did not take is a command typed in full, or a mistyped one:
  // either way it is not a message for the model.
  if (k == "enter" && !streaming && !pasteHeld_) {
    if (auto typed = commandWord(textarea_.Value())) {
      const auto offer = OfferOf(session_);
      for (const auto& c : filterSlashCmds("", offer)) {
        if (c.Trigger != typed->first) continue;
        textarea_.Reset();
        slash_.Close();
        return ui::Yield(ui::Msg(slashExecuteMsg{c.Trigger, typed->second}));
      }
      session_.Conv().AddNotice(unknownCommandText(typed->first, offer), true);
      refreshViewport();
      followIfAuto();
      return {};
    }
  }
  consumed = false;
  return {};
}

bool Model::scrollsView(const ui::KeyMsg& key) const {
  if (key.paste) return false;
  const auto& k = key.name;
  if (k == "pgup" || k == "pgdown" || k == "home" || k == "end") return true;
  // Up and Down move the cursor of an input of several lines.
  return (k == "up" || k == "down") && textarea_.LineCount() <= 1;
}

void Model::afterScroll(bool towardsEnd) {
  if (towardsEnd) {
    // Reaching the bottom resumes following.
    if (viewport_.AtBottom()) follow_ = {true, 0};
  } else {
    follow_.autoScroll = viewport_.AtBottom();
  }
}

ui::Cmd Model::handleChatKey(const ui::KeyMsg& key, bool& consumed) {
  consumed = true;
  const auto& k = key.name;
  // Sessions and workspace open over the chat: the root keeps it and shows it again after them.
  if (k == "ctrl+s" || k == "ctrl+w") {
    stopStream();
    leaving_ = true;
    return ui::Yield(OverChatMsg{k == "ctrl+s" ? ScreenSessions : ScreenWorkspace});
  }
  if (k == "ctrl+n") return leaveTo(ScreenServicePicker);
  if (k == "ctrl+e") return ExportMarkdownCmd(session_);
  if (k == "esc") {
    if (pasteHeld_) {
      pasteHeld_.reset();
      return {};
    }
    // An answer on its way is stopped, and the user stays with the conversation.
    if (session_.Streaming()) return stopAndKeep();
    if (session_.RunningCall()) return stopToolsAndKeep();
    return leaveTo(backScreen_);
  }
  if (k == "ctrl+p") {
    settings_.ToolsEnabled = session_.ToolsEnabled();
    mode_ = modeSettings;
    return {};
  }
  if (k == "enter") {
    if (session_.Streaming()) return {};
    if (pasteHeld_) return sendInput(*std::exchange(pasteHeld_, std::nullopt));
    std::string text(text::TrimSpace(textarea_.Value()));
    if (text.empty()) return {};
    if (text::CodePointCount(text) > 300) {
      pasteHeld_ = std::move(text);
      return {};
    }
    return sendInput(text);
  }
  consumed = false;
  return {};
}

ui::Cmd Model::handlePermKey(const ui::KeyMsg& key) {
  if (permDlg_.HandleViewKey(key.name)) return {};
  const auto& k = key.name;
  std::optional<ToolChoice> choice;
  if (k == "1") choice = ToolChoice::Once;
  if (k == "2") choice = ToolChoice::ForChat;
  if (k == "3") choice = ToolChoice::Deny;
  if (k == "4") choice = ToolChoice::Always;
  if (k == "esc") choice = ToolChoice::Cancel;
  if (!choice) return {};
  mode_ = modeChat;
  if (*choice == ToolChoice::Always) settings_.ToolsEnabled = true;
  return apply(session_.Decide(permDlg_.ToolCall, *choice));
}

ui::Cmd Model::handleRemoteActionKey(const ui::KeyMsg& key) {
  if (permDlg_.HandleViewKey(key.name)) return {};
  const auto& k = key.name;
  bool approve = k == "1" || k == "y" || k == "Y";
  bool reject = k == "2" || k == "3" || k == "n" || k == "N" || k == "esc";
  if (!approve && !reject) return {};
  mode_ = modeChat;
  if (auto validator = providers::As<providers::RemoteActions>(provider_)) {
    return ValidateActionCmd(validator, permDlg_.Action, approve, work_.Life());
  }
  return apply(session_.NextAction());
}

// ---- The session's operations ----

ui::Cmd Model::sendInput(const std::string& text) {
  textarea_.Reset();
  follow_ = {true, 0};
  return send(text);
}

ui::Cmd Model::send(const std::string& text) { return apply(session_.Send(text, ChatSession::Clock::now())); }

ui::Cmd Model::handleChunk(const chunkMsg& msg) {
  if (!session_.AcceptsStream(msg.gen)) return {};
  auto intents = session_.Chunk(msg.chunk, ChatSession::Clock::now());
  if (!session_.Streaming()) work_.EndRequest();
  streamPane_.SetStatus(session_.StatusLine());
  auto cmd = apply(std::move(intents));
  refreshViewport();
  followIfAuto();
  return cmd;
}

ui::Cmd Model::handleToolResult(const toolResultMsg& msg) {
  if (!session_.AcceptsToolResult(msg.gen)) return {};  // a run the user stopped
  auto intents = session_.ToolResult(msg.callID, msg.name, msg.result, msg.err, ChatSession::Clock::now());
  if (!session_.RunningCall()) work_.ToolEnded();
  refreshViewport();
  followIfAuto();
  return apply(std::move(intents));
}

ui::Cmd Model::handleRemoteActionResult(const remoteActionResultMsg& msg) {
  if (!session_.Streaming()) return {};  // the stream was stopped while the answer was sent
  auto intents = session_.ActionValidated(msg.action, msg.err);
  streamPane_.SetStatus(session_.StatusLine());
  refreshViewport();
  followIfAuto();
  return apply(std::move(intents));
}

void Model::stopStream() {
  session_.StopStream();
  work_.EndRequest();
  streamPane_.SetStatus("");
  mode_ = modeChat;
  refreshViewport();
}

ui::Cmd Model::stopAndKeep() {
  auto intents = session_.StopAndKeep();
  work_.EndRequest();
  streamPane_.SetStatus("");
  mode_ = modeChat;
  refreshViewport();
  followIfAuto();
  return apply(std::move(intents));
}

ui::Cmd Model::stopToolsAndKeep() {
  work_.StopTool();
  auto intents = session_.StopTools();
  refreshViewport();
  followIfAuto();
  return apply(std::move(intents));
}

ui::Cmd Model::apply(Intents intents) {
  std::vector<ui::Cmd> cmds;
  for (auto& i : intents) {
    if (auto* send = std::get_if<intent::SendRequest>(&i)) {
      leaving_ = false;
      streamPane_.Reset(BubbleWidth(viewport_.Width()));
      refreshViewport();
      followIfAuto();
      auto [ctx, cancel] = work_.StartRequest();
      cmds.push_back(spinner_.Tick());
      cmds.push_back(RequestCmd(provider_, std::move(*send), settings_.SystemPrompt, ctx, cancel));
    } else if (std::holds_alternative<intent::ReadNext>(i)) {
      cmds.push_back(work_.Read(session_.Generation()));
    } else if (auto* text = std::get_if<intent::ShowText>(&i)) {
      streamPane_.Append(text->delta);
    } else if (std::holds_alternative<intent::AnswerShown>(i)) {
      if (!follow_.autoScroll) ++follow_.newMsgCount;
    } else if (auto* run = std::get_if<intent::RunTool>(&i)) {
      auto [ctx, cancel] = work_.StartTool();
      cmds.push_back(ToolCmd(std::move(run->call), run->generation, ctx, cancel));
    } else if (auto* answered = std::get_if<intent::ToolAnswered>(&i)) {
      cmds.push_back(
          ui::Yield(toolResultMsg{answered->callID, answered->name, answered->result, {}, answered->generation}));
    } else if (auto* ask = std::get_if<intent::AskPermission>(&i)) {
      permDlg_ = newPermissionDialog(ask->call);
      mode_ = modePerm;
    } else if (auto* action = std::get_if<intent::AskAction>(&i)) {
      permDlg_ = newRemoteActionDialog(action->action);
      mode_ = modePerm;
    } else if (auto* save = std::get_if<intent::Save>(&i)) {
      // What only the provider knows: the conversation it keeps, to resume it.
      if (auto state = providers::As<providers::ConversationState>(provider_)) {
        if (auto id = state->ConversationID(); !id.empty()) save->record.ProviderState[conversationStateKey] = id;
      }
      cmds.push_back(SaveCmd(std::move(save->record)));
    } else if (auto* shown = std::get_if<intent::ShowNotice>(&i)) {
      cmds.push_back(notice(std::move(shown->text), shown->clearAfter));
    }
  }
  return ui::Cmd::Batch(std::move(cmds));
}

// ---- The view ----

void Model::refreshViewport() {
  streamPane_.SetWidth(BubbleWidth(viewport_.Width()));
  viewport_.ShowStream(session_.Streaming());
  turnLines_.Refresh(viewport_, session_.Conv(), session_.ModelName(), session_.Streaming());
}

void Model::followIfAuto() {
  if (follow_.autoScroll) viewport_.GotoBottom();
}

int Model::menuRoom() const {
  int overlays = (pasteHeld_ ? 1 : 0) + (!follow_.autoScroll && follow_.newMsgCount >= 1 ? 1 : 0);
  return std::max(size_.height - fixedRows - overlays - minConversationRows, 0);
}

int Model::conversationHeight() const {
  int overlays = (pasteHeld_ ? 1 : 0) + (!follow_.autoScroll && follow_.newMsgCount >= 1 ? 1 : 0);
  if (auto menu = slash_.Render(size_.width, menuRoom()); !menu.empty()) overlays += ui::Height(menu);
  return std::max(size_.height - fixedRows - overlays, 1);
}

void Model::relayout() {
  int h = conversationHeight();
  if (h == viewport_.Height() && viewport_.Width() == ConversationWidth(size_.width)) return;
  bool wasAtBottom = viewport_.AtBottom();
  viewport_.SetSize(ConversationWidth(size_.width), h);
  refreshViewport();
  // An overlay that opens takes rows from the top of what is shown, never the newest.
  if (follow_.autoScroll || wasAtBottom) viewport_.GotoBottom();
}

std::string Model::inputLabel() const {
  if (session_.Streaming()) {
    const auto& frames = spinner_.frames.frames;
    std::string frame = frames.empty() ? "" : frames[static_cast<std::size_t>(spinner_.Frame()) % frames.size()];
    double seconds = std::chrono::duration<double>(ChatSession::Clock::now() - session_.StreamStart()).count();
    return StreamingLabel(frame, session_.ModelName(), seconds);
  }
  // A tool the model asked for is running: say which, and how to stop it.
  if (const auto& running = session_.RunningCall()) return ToolRunningLabel(running->Name);
  return IdleLabel(textarea_.Length());
}

std::string Model::View() const {
  const int width = size_.width, height = size_.height;
  if (!size_.ready) return theme::TextMuted().Render("Loading...");
  if (mode_ == modePerm) return ui::FitFrame(permDlg_.View(width, height), width, height);
  if (mode_ == modeSettings) return ui::FitFrame(settings_.View(width, height), width, height);

  PanelStatus status;
  status.providerName = displayText(session_.ProviderName());
  status.modelName = displayText(session_.ModelName());
  status.streaming = session_.Streaming();
  status.saveStatus = saveStatus_;
  status.toolsEnabled = session_.ToolsEnabled();
  status.autoApprove = session_.Perms().AutoApprove;
  status.lastDurSeconds = std::chrono::duration<double>(session_.LastDuration()).count();
  status.lastChars = static_cast<int>(session_.LastCharCount());
  status.deniedTools = session_.Perms().Denied();

  // The rows below the conversation come first; the conversation gets what is left.
  ChatFrame frame;
  frame.width = width;
  frame.height = height;
  frame.conversation = viewport_.View();
  frame.sidePanel = panel_.Render(theme::ContextWidth, viewport_.Height(), status);
  frame.slashMenu = slash_.Render(width, menuRoom());
  frame.pasteBanner = PasteBanner(pasteHeld_);
  frame.newAnswersBadge = follow_.autoScroll ? "" : NewAnswersBadge(follow_.newMsgCount);
  frame.inputLabel = inputLabel();
  frame.input = textarea_.View();
  return DrawChat(frame);
}

}  // namespace zelvik::screens::chat
