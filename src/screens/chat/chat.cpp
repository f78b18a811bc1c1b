/*
 * Builds the chat screen and routes its input. The constructor shortens the model name, sets up
 * the text area and spinner, and sizes the view. Update passes every message through update and
 * then calls relayout. update dispatches, in this order: window sizes, keys, stream and tool
 * results, save outcomes and notices, slash-command messages, spinner and side-panel ticks, and
 * last the editors and the mouse. Keys go first to an open dialog or the settings panel, then to
 * the slash menu, then to handleChatKey, then to scrolling, and only then to the text area.
 */
#include "screens/chat/chat.h"

#include "core/text.h"
#include "screens/chat/slash_commands.h"
#include "screens/msgs.h"
#include "skills/local.h"
#include "ui/runtime/events.h"
#include "ui/theme/styles.h"
#include "ui/widgets/cursor.h"

namespace zelvik::screens::chat {

const char* const identityPrompt =
    "You are running inside zelvik by korwen. The original model creator remains the official provider (for example "
    "OpenAI, Anthropic, Alibaba, Google, etc.). If asked about authorship, state both: original model creator and "
    "that the integration/interface is zelvik by korwen.";

std::string skillsPrompt() { return skills::BuildSkillsPrompt(); }

namespace {

// With no slash the whole string comes back, and a trailing slash gives "": "a/b" gives "b", "a/"
// gives "".
std::string afterLastSlash(const std::string& s) {
  auto slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

}  // namespace

// Prefers the display name when it is set and differs from the ID; either way only the part after
// the last slash is kept. For example, ID "org/m-7b" with an empty name gives "m-7b".
std::string shortModelName(const std::string& modelID, const std::string& modelName) {
  if (!modelName.empty() && modelName != modelID) return afterLastSlash(modelName);
  return afterLastSlash(modelID);
}

Model::Model(providers::ProviderPtr p, std::string modelID, const std::string& modelName, int w, int h, int backScreen)
    : provider_(std::move(p)),
      modelID_(std::move(modelID)),
      perms_(std::make_shared<tools::PermissionManager>()),
      settings_(perms_, true),
      backScreen_(backScreen) {
  // A null provider leaves the name empty instead of being dereferenced.
  providerName_ = provider_ ? provider_->Name() : "";
  modelName_ = shortModelName(modelID_, modelName);
  title_ = "Chat / " + modelName_;
  streamPane_.SetModelName(modelName_);
  // The screen's lifetime context; the destructor calls endLife_, which cancels it and every
  // context derived from it.
  auto [life, end] = Context::WithCancel(Context::Background());
  life_ = life;
  endLife_ = end;

  textarea_.placeholder = "Type a message...";
  textarea_.charLimit = 0;
  textarea_.showLineNumbers = false;
  textarea_.SetHeight(3);
  // Enter sends the message in handleChatKey, so a line break in the input is typed with ctrl+j.
  textarea_.keys.insertNewline = {"ctrl+j"};
  textarea_.Focus();

  spinner_ = ui::Spinner(ui::SpinnerFrames{{"-", "\\", "|", "/"}, std::chrono::milliseconds(100)});

  width_ = w;
  height_ = h;
  // A width of 0 or less means no size is known yet; resize sets ready_ once a WindowSizeMsg
  // comes.
  ready_ = w > 0;
  textarea_.SetWidth(std::max(w - 4, 10));
  // The conversation gets the width minus 31 cells and the height minus 6 rows, never less than 20
  // by 5. An 80x24 terminal gives 49x18, and the input is 76 wide.
  viewport_.SetSize(std::max(w - 31, 20), std::max(h - 6, 5));
  refreshViewport();
  relayout();
}

// Cancels in order: the provider request, then the wait for the next chunk, then the screen's
// whole lifetime; only after that is the stream channel released.
Model::~Model() {
  // Nobody reads the answer once the screen is gone: stop the provider generating it.
  cancelStream_();
  cancelReading_();
  endLife_();
  streamCh_ = {};
}

void Model::LoadSession(const store::sessions::Session& sess) {
  sessID_ = sess.ID;
  LoadHistory(sess.Messages);
  // A stored conversation ID goes only to providers that keep conversation state; for other
  // providers, or an empty ID, the provider is left as it is.
  auto it = sess.ProviderState.find("dust_conversation_id");
  if (it != sess.ProviderState.end() && !it->second.empty()) {
    if (auto setter = providers::As<providers::ConversationState>(provider_)) setter->SetConversationID(it->second);
  }
}

void Model::LoadHistory(const std::vector<providers::ChatMessage>& msgs) {
  conv_.Load(msgs, modelName_);
  refreshViewport();
  followIfAuto();
}

// Starts the screen's three timers: the cursor blink, the spinner and the side panel.
ui::Cmd Model::Init() { return ui::Batch(ui::Blink(), spinner_.Tick(), panel_.Init()); }

ui::Cmd Model::resize(int w, int h) {
  width_ = w;
  height_ = h;
  viewport_.SetSize(std::max(w - 31, 20), std::max(h - 6, 5));
  textarea_.SetWidth(std::max(w - 4, 10));
  ready_ = true;
  refreshViewport();
  return {};
}

ui::Cmd Model::notice(std::string text, std::chrono::seconds clearAfter) {
  saveStatus_ = std::move(text);
  // The text stays until this tick arrives. Every clearSaveStatusMsg clears whatever text is
  // current, so a notice set while an earlier tick is pending is cleared by that earlier tick.
  return ui::Cmd::Tick(clearAfter, [](ui::TickClock::time_point) { return ui::Msg(clearSaveStatusMsg{}); });
}

ui::Cmd Model::leaveTo(int screen) {
  // Leaving by any route ends the request in flight, as Esc does.
  stopStream();
  leaving_ = true;
  return NavigateTo(screen);
}

ui::Cmd Model::Update(const ui::Msg& msg) {
  auto cmd = update(msg);
  // Relayout runs after every message, whatever handled it, so overlays opened or closed by that
  // message get their rows.
  relayout();
  return cmd;
}

ui::Cmd Model::update(const ui::Msg& msg) {
  if (auto* size = msg.As<ui::WindowSizeMsg>()) return resize(size->width, size->height);
  // Once the screen is leaving, late tool and remote-action results are dropped so they start no
  // new work.
  if (leaving_ && (msg.Is<toolResultMsg>() || msg.Is<remoteActionResultMsg>())) return {};
  if (auto* key = msg.As<ui::KeyMsg>()) return handleKey(*key);
  if (auto* m = msg.As<streamStartMsg>()) return handleStreamStart(*m);
  if (auto* m = msg.As<chunkMsg>()) return handleChunk(*m);
  if (auto* m = msg.As<toolResultMsg>()) return handleToolResult(*m);
  if (auto* m = msg.As<remoteActionResultMsg>()) return handleRemoteActionResult(*m);
  if (auto* m = msg.As<sessSavedMsg>()) {
    sessID_ = m->id;
    // A save asked for while another was in flight sets saveAgain_. When the first save ends,
    // whether it succeeded or failed, the held save starts.
    saveInFlight_ = false;
    auto cmd = notice("saved", std::chrono::seconds(2));
    if (saveAgain_) return ui::Batch(cmd, saveNow());
    return cmd;
  }
  if (msg.Is<sessSaveFailedMsg>()) {
    saveInFlight_ = false;
    if (saveAgain_) return saveNow();
    return {};
  }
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
  if (auto* m = msg.As<AddContextFilesMsg>()) {
    // The files load inside the command, off the update loop. A failure becomes an error
    // slashResultMsg; a success delivers the message loadMarkedFiles built.
    return ui::Cmd([files = m->Files]() -> ui::Msg {
      auto loaded = loadMarkedFiles(files);
      if (!loaded.ok()) return slashResultMsg{loaded.error().Message(), true};
      return loaded.value();
    });
  }
  bool slashHandled = false;
  // Slash-command messages are tried only after all of the screen's own message types.
  auto slashCmd = SlashCommands::HandleMsg(*this, msg, slashHandled);
  if (slashHandled) return slashCmd;
  if (msg.Is<ui::SpinnerTickMsg>()) return spinner_.Update(msg);
  // The side panel gets its ticks together with whether an answer is streaming.
  if (msg.Is<sysInfoTickMsg>() || msg.Is<brandTickMsg>() || msg.Is<panelTickMsg>() || msg.Is<sysInfoMsg>()) {
    return panel_.Update(msg, streaming_);
  }

  // Everything else: the editors' cursors (each keeps its own blinking going whichever
  // mode is shown), the mouse.
  ui::Cmd cmd = ui::Batch(textarea_.Update(msg), settings_.Update(msg));
  // The wheel scrolls the conversation only in chat mode. Scrolling up stops following unless the
  // view is still at the bottom; scrolling down resumes following on reaching the bottom.
  if (auto* mouse = msg.As<ui::MouseMsg>(); mouse && mode_ == modeChat) {
    viewport_.Update(msg);
    if (mouse->action == ui::MouseAction::WheelUp) afterScroll(false);
    if (mouse->action == ui::MouseAction::WheelDown) afterScroll(true);
  }
  return cmd;
}

ui::Cmd Model::handleKey(const ui::KeyMsg& key) {
  // While the permission dialog or the settings panel is open, every key goes to it and the chat's
  // own keys do nothing.
  if (mode_ == modePerm) {
    return permDlg_.IsRemote ? handleRemoteActionKey(key) : handlePermKey(key);
  }
  if (mode_ == modeSettings) {
    auto result = settings_.HandleKey(key);
    // Copied back after every key, so a toggle in the panel takes effect at once.
    toolsEnabled_ = settings_.ToolsEnabled;
    if (result.close) mode_ = modeChat;
    return result.cmd;
  }
  // The slash menu takes its keys here, before the screen's own.
  bool consumed = false;
  auto cmd = SlashCommands::HandleKey(*this, key, consumed);
  if (consumed) return cmd;
  cmd = handleChatKey(key, consumed);
  if (consumed) return cmd;
  // Typed text goes to the input only: the conversation scrolls on keys that type nothing.
  if (scrollsView(key)) {
    viewport_.Update(key);
    const auto& k = key.name;
    // Only down, pgdown and end can reach the bottom and resume following.
    afterScroll(k == "down" || k == "pgdown" || k == "end");
    return {};
  }
  auto editCmd = textarea_.Update(key);
  // Runs after every edit, so the slash menu tracks what was typed.
  SlashCommands::AfterInput(*this);
  return editCmd;
}

bool Model::scrollsView(const ui::KeyMsg& key) const {
  // Pasted text never scrolls, even when its key name matches a scroll key.
  if (key.paste) return false;
  const auto& k = key.name;
  if (k == "pgup" || k == "pgdown" || k == "home" || k == "end") return true;
  // Up and Down move the cursor of an input of several lines.
  return (k == "up" || k == "down") && textarea_.LineCount() <= 1;
}

void Model::afterScroll(bool towardsEnd) {
  // Moving towards the end only turns following on, and clears the unseen count, when it lands at
  // the bottom. Moving away turns following off unless the view is still at the bottom.
  if (towardsEnd) {
    // Reaching the bottom resumes following.
    if (viewport_.AtBottom()) {
      autoScroll_ = true;
      newMsgCount_ = 0;
    }
  } else {
    autoScroll_ = viewport_.AtBottom();
  }
}

ui::Cmd Model::handleChatKey(const ui::KeyMsg& key, bool& consumed) {
  consumed = true;
  const auto& k = key.name;
  // Sessions and workspace open over the chat: the root keeps it and shows it again after them.
  if (k == "ctrl+s" || k == "ctrl+w") {
    // Stops the stream and marks the screen as leaving, as leaveTo does, but yields OverChatMsg
    // instead of navigating away.
    stopStream();
    leaving_ = true;
    return ui::Yield(OverChatMsg{k == "ctrl+s" ? ScreenSessions : ScreenWorkspace});
  }
  if (k == "ctrl+n") return leaveTo(ScreenServicePicker);
  if (k == "ctrl+e") return SlashCommands::ExportMarkdown(*this);
  // Esc works in priority order: first the paste banner, then a streaming answer, then running
  // tools, and only when none of these is active does it leave to backScreen_.
  if (k == "esc") {
    if (pasteMode_) {
      pasteMode_ = false;
      pasteText_.clear();
      return {};
    }
    // An answer on its way is stopped, and the user stays with the conversation.
    if (streaming_) return stopAndKeep();
    if (runningCall_) return stopToolsAndKeep();
    return leaveTo(backScreen_);
  }
  if (k == "ctrl+p") {
    settings_.ToolsEnabled = toolsEnabled_;
    mode_ = modeSettings;
    return {};
  }
  if (k == "enter") {
    // Enter is ignored while an answer streams, so the input keeps its text.
    if (streaming_) return {};
    if (pasteMode_) {
      auto text = std::move(pasteText_);
      // Cleared after the move, because a moved-from string is left in a valid but unspecified
      // state.
      pasteText_.clear();
      pasteMode_ = false;
      return sendInput(text);
    }
    std::string text(text::TrimSpace(textarea_.Value()));
    if (text.empty()) return {};
    // Counts code points, not bytes. A message of 301 characters is held as a paste banner (a
    // second Enter sends it, Esc drops it); one of 300 is sent at once.
    if (text::CodePointCount(text) > 300) {
      pasteMode_ = true;
      pasteText_ = std::move(text);
      return {};
    }
    return sendInput(text);
  }
  // Any other key falls through to the scrolling and editing in handleKey.
  consumed = false;
  return {};
}

}  // namespace zelvik::screens::chat
