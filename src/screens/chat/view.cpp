// Drawing the chat screen, and turning the conversation into the view's lines. Finished
// turns are drawn once per width and kept; while an answer streams only the live part
// below them changes.
#include <cstdio>

#include "core/text.h"
#include "screens/chat/bubbles.h"
#include "screens/chat/chat.h"
#include "screens/chat/display.h"
#include "ui/markdown/render.h"
#include "ui/style/frame.h"
#include "ui/style/layout.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::chat {

namespace {

std::vector<std::string> splitLines(std::string_view block) {
  std::vector<std::string> lines;
  for (auto line : ui::Lines(block)) lines.emplace_back(line);
  return lines;
}

std::string trimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

bool rendersMarkdown(const turn& t) { return t.role == roleAssistant && !t.isError && t.kind != kindNotice; }

}  // namespace

// Bubbles are 2 cells narrower than the viewport and at least 20 wide. Markdown gets 4 cells less,
// or 20 when the bubble is under 24.
int Model::bubbleWidth() const { return std::max(viewport_.Width() - 2, 20); }

int Model::markdownWidth() const {
  int w = bubbleWidth();
  return w < 24 ? 20 : w - 4;
}

void Model::followIfAuto() {
  if (autoScroll_) viewport_.GotoBottom();
}

// The stream pane builds its own lines in Append, so only following the bottom is left to do here.
void Model::refreshStream() { followIfAuto(); }

// Returns the cached lines by value, and refreshViewport moves that copy into the view.
std::vector<std::string> Model::turnBlock(turn& t, int bw) {
  if (rendersMarkdown(t)) {
    int mdW = markdownWidth();
    if ((t.renderedMD.empty() || t.renderedW != mdW) && !streaming_) {
      auto rendered = trimRight(markdown::Render(t.content, mdW));
      t.renderedMD = rendered.empty() ? trimRight(displayText(t.content)) : std::move(rendered);
      t.renderedW = mdW;
    }
  }
  if (!t.lines.empty() && t.linesW == bw && t.linesMDW == t.renderedW) return t.lines;

  std::string label, body;
  switch (t.role) {
    case roleUser:
      label = theme::TextSecondary().Render("You");
      body = userBubble().Width(bw).Render(displayText(t.content));
      break;
    case roleAssistant: {
      label = theme::TextCyan().Bold().Render(displayText(t.label.empty() ? modelName_ : t.label));
      if (t.isError) {
        body = aiBubble().Width(bw).Render(theme::TextError().Render(displayText(t.content)));
      } else if (!rendersMarkdown(t)) {
        // The program's own notices are laid out line by line already.
        body = aiBubble().Width(bw).Render(displayText(t.content));
      } else {
        const auto& shown = t.renderedMD.empty() ? displayText(t.content) : t.renderedMD;
        body = aiBubble().Width(bw).Render(shown);
      }
      break;
    }
    case roleTool: {
      label = theme::TextSecondary().Render(displayText(t.label));
      auto content = displayText(t.content);
      body = toolBubble().Width(bw).Render(t.isError ? theme::TextError().Render(content) : content);
      break;
    }
  }
  t.lines = {label};
  auto bodyLines = splitLines(body);
  t.lines.insert(t.lines.end(), bodyLines.begin(), bodyLines.end());
  t.lines.emplace_back();
  t.linesW = bw;
  t.linesMDW = t.renderedW;
  return t.lines;
}

void Model::refreshViewport() {
  int bw = bubbleWidth();
  // The live bubble gets the same width as the finished bubbles above it.
  streamPane_.SetWidth(bw);
  viewport_.ShowStream(streaming_);
  auto& lines = viewport_.TurnLines();
  auto& turns = conv_.TurnsForDrawing();
  // An empty chat that is not streaming fills the view with a centred hint and forgets every lined
  // turn.
  if (turns.empty() && !streaming_) {
    auto empty = theme::TextMuted().Render("Start a chat - type something and press Enter");
    lines = splitLines(ui::Place(viewport_.Width(), viewport_.Height(), ui::Center, ui::Center, empty));
    showingEmpty_ = true;
    linedTurns_ = 0;
    viewport_.SetYOffset(viewport_.YOffset());
    return;
  }
  bool staleMarkdown = false;
  if (!streaming_) {
    int mdW = markdownWidth();
    for (std::size_t i = 0; i < linedTurns_ && i < turns.size() && !staleMarkdown; ++i) {
      // Checked from the newest: after a resize every turn is stale, so this ends at once.
      const auto& t = turns[linedTurns_ - 1 - i];
      if (rendersMarkdown(t) && t.renderedW != mdW) staleMarkdown = true;
    }
  }
  // Removed turns, a new revision, a new width or stale Markdown makes the whole view redraw.
  // Otherwise only new turns are added.
  if (showingEmpty_ || linedWidth_ != bw || linedTurns_ > turns.size() || linedTurns_ == 0 || staleMarkdown ||
      linedRevision_ != conv_.Revision()) {
    lines.clear();
    linedTurns_ = 0;
    showingEmpty_ = false;
  }
  linedRevision_ = conv_.Revision();
  for (; linedTurns_ < turns.size(); ++linedTurns_) {
    auto block = turnBlock(turns[linedTurns_], bw);
    lines.insert(lines.end(), std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
  }
  linedWidth_ = bw;
  viewport_.SetYOffset(viewport_.YOffset());
}

std::string Model::inputLabel() const {
  if (streaming_) {
    // Shows the spinner frame, the model name and the time since sending with one decimal; 12.34
    // seconds shows as " 12.3s".
    const auto& frames = spinner_.frames.frames;
    std::string frame = frames.empty() ? "" : frames[static_cast<std::size_t>(spinner_.Frame()) % frames.size()];
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - streamStart_).count();
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, " %.1fs", seconds);
    return theme::SpinnerStyle().Render(frame) + " " +
           theme::TextSecondary().Render(displayText(modelName_) + " typing...") +
           ui::Style().Foreground(theme::ColVioletDim()).Render(elapsed);
  }
  // A tool the model asked for is running: say which, and how to stop it.
  if (runningCall_) {
    return theme::TextSecondary().Render("⚙ " + displayText(runningCall_->Name) + " running…") +
           ui::Style().Foreground(theme::ColVioletDim()).Render("  Esc = stop");
  }
  std::string label = theme::TextMuted().Render("You >");
  int length = textarea_.Length();
  if (length > 0) {
    // A rough token estimate from the input length: a length of 10 shows "~3tok". An empty input
    // shows nothing.
    label += ui::Style().Foreground(theme::ColVioletDim()).Render(" ~" + std::to_string(length / 4 + 1) + "tok");
  }
  return label;
}

std::string Model::footer() const {
  const auto& key = theme::KeyHintStyle();
  return theme::FooterStyle().Render(key.Render("Enter") + " send  " + key.Render("Ctrl+J") + " newline  " +
                                     key.Render("Up/Down") + " scroll  " + key.Render("Ctrl+S") + " sessions  " +
                                     key.Render("Ctrl+P") + " settings  " + key.Render("Ctrl+N") + " new chat  " +
                                     key.Render("Esc") + " back");
}

std::string Model::pasteBanner() const {
  if (!pasteMode_) return "";
  std::string size;
  // Under 1024 bytes the paste is counted in code points. From 1024 bytes it is shown in kilobytes
  // with one decimal; for example, 2560 bytes shows "2.5KB".
  if (pasteText_.size() < 1024) {
    size = std::to_string(text::CodePointCount(pasteText_)) + " chars";
  } else {
    char kb[32];
    std::snprintf(kb, sizeof kb, "%.1fKB", static_cast<double>(pasteText_.size()) / 1024.0);
    size = kb;
  }
  auto badge = ui::Style().Background(theme::ColVioletDim()).Foreground(theme::ColBgBase()).Bold().Padding(0, 1);
  return badge.Render("Paste " + size) + " " + theme::TextMuted().Render("Enter = send   Esc = cancel");
}

std::string Model::newAnswersBadge() const {
  // Shown only while the user is scrolled away and at least one answer has arrived unseen.
  if (autoScroll_ || newMsgCount_ < 1) return "";
  auto badge = ui::Style().Background(theme::ColCyan()).Foreground(theme::ColBgBase()).Bold().Padding(0, 1);
  return badge.Render("v " + std::to_string(newMsgCount_) + " new") + " " +
         theme::TextMuted().Render("(End = go to bottom)");
}

int Model::menuRoom() const {
  // The paste banner and the new-answers badge cost one row each. The slash menu may take what
  // remains above minConversationRows.
  int overlays = (pasteMode_ ? 1 : 0) + (!autoScroll_ && newMsgCount_ >= 1 ? 1 : 0);
  return std::max(height_ - fixedRows - overlays - minConversationRows, 0);
}

int Model::conversationHeight() const {
  int overlays = (pasteMode_ ? 1 : 0) + (!autoScroll_ && newMsgCount_ >= 1 ? 1 : 0);
  // Counts the same overlays plus the rendered menu's real height. The conversation always keeps
  // at least one row.
  if (auto menu = slash_.Render(width_, menuRoom()); !menu.empty()) overlays += ui::Height(menu);
  return std::max(height_ - fixedRows - overlays, 1);
}

void Model::relayout() {
  int h = conversationHeight();
  // The viewport is 31 columns narrower than the screen and at least 20 wide. If the size is
  // unchanged, nothing is redrawn.
  if (h == viewport_.Height() && viewport_.Width() == std::max(width_ - 31, 20)) return;
  // Read before the resize, because the new size can change whether the view is at the bottom.
  bool wasAtBottom = viewport_.AtBottom();
  viewport_.SetSize(std::max(width_ - 31, 20), h);
  refreshViewport();
  // An overlay that opens takes rows from the top of what is shown, never the newest.
  if (autoScroll_ || wasAtBottom) viewport_.GotoBottom();
}

std::string Model::View() const {
  if (!ready_) return theme::TextMuted().Render("Loading...");
  // The permission dialog and the settings take the whole screen instead of the chat.
  if (mode_ == modePerm) return ui::FitFrame(permDlg_.View(width_, height_), width_, height_);
  if (mode_ == modeSettings) return ui::FitFrame(settings_.View(width_, height_), width_, height_);

  // The rows below the conversation come first; the conversation gets what is left.
  int mainHeight = viewport_.Height();
  PanelStatus status;
  status.providerName = displayText(providerName_);
  status.modelName = displayText(modelName_);
  status.streaming = streaming_;
  status.saveStatus = saveStatus_;
  status.toolsEnabled = toolsEnabled_;
  status.autoApprove = perms_->AutoApprove;
  status.lastDurSeconds = std::chrono::duration<double>(lastDur_).count();
  status.lastChars = static_cast<int>(lastCharCount_);
  // The panel shows the figures of the last finished answer and the tools denied for this session.
  status.deniedTools = perms_->Denied();

  std::vector<std::string> parts;
  parts.push_back(
      ui::JoinHorizontal(ui::Top, {viewport_.View(), panel_.Render(theme::ContextWidth, mainHeight, status)}));
  // The separator spans the screen width, at least one dash.
  parts.push_back(sepStyle().Render(std::string(static_cast<std::size_t>(std::max(width_, 1)), '-')));
  if (auto menu = slash_.Render(width_, menuRoom()); !menu.empty()) parts.push_back(menu);
  if (auto banner = pasteBanner(); !banner.empty()) parts.push_back(banner);
  if (auto badge = newAnswersBadge(); !badge.empty()) parts.push_back(badge);
  parts.push_back(inputLabel());
  parts.push_back(textarea_.View());
  parts.push_back(footer());
  return ui::FitFrame(ui::JoinVertical(ui::Left, parts), width_, height_);
}

}  // namespace zelvik::screens::chat
