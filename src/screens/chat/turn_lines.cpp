/*
 * Turns the conversation's turns into the view's lines, using two caches kept in each turn:
 * Markdown rendered for one Markdown width, and the finished lines for one bubble width.
 * TurnLines::Refresh appends blocks only for turns not yet in the view. It starts over when the
 * width, the conversation's revision or the Markdown width changes, when turns were removed, or
 * when the empty-chat text was showing. BubbleWidth and MarkdownWidth give the widths that both
 * caches are keyed on.
 */
#include "screens/chat/turn_lines.h"

#include <algorithm>
#include <iterator>

#include "screens/chat/bubbles.h"
#include "screens/chat/display.h"
#include "ui/markdown/render.h"
#include "ui/style/layout.h"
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

// A turn's lines (label, bubble, empty line), from its cache when drawn for these widths.
const std::vector<std::string>& turnBlock(turn& t, int bw, int mdW, const std::string& modelName, bool streaming) {
  if (rendersMarkdown(t)) {
    // No Markdown is rendered while streaming, so a turn without a rendering shows its cleaned
    // plain text. Markdown output that comes out empty also falls back to the cleaned text.
    if ((t.renderedMD.empty() || t.renderedW != mdW) && !streaming) {
      auto rendered = trimRight(markdown::Render(t.content, mdW));
      t.renderedMD = rendered.empty() ? trimRight(displayText(t.content)) : std::move(rendered);
      t.renderedW = mdW;
    }
  }
  // The cached lines are used only if they were built for this bubble width and from the Markdown
  // width the turn now holds.
  if (!t.lines.empty() && t.linesW == bw && t.linesMDW == t.renderedW) return t.lines;

  std::string label, body;
  switch (t.role) {
    case roleUser:
      label = theme::TextSecondary().Render("You");
      body = userBubble().Width(bw).Render(displayText(t.content));
      break;
    case roleAssistant: {
      label = theme::TextCyan().Bold().Render(displayText(t.label.empty() ? modelName : t.label));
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
  // A trailing empty line separates one turn from the next.
  t.lines.emplace_back();
  t.linesW = bw;
  t.linesMDW = t.renderedW;
  return t.lines;
}

}  // namespace

// For example, an 80-cell view gives 78 and then 74. A 25-cell view gives 23, which is below 24,
// so Markdown gets 20. A 10-cell view gives 20 for both.
int BubbleWidth(int viewWidth) { return std::max(viewWidth - 2, 20); }

int MarkdownWidth(int viewWidth) {
  int w = BubbleWidth(viewWidth);
  return w < 24 ? 20 : w - 4;
}

void TurnLines::Refresh(ConversationView& view, Conversation& conv, const std::string& modelName, bool streaming) {
  const int bw = BubbleWidth(view.Width());
  const int mdW = MarkdownWidth(view.Width());
  auto& lines = view.TurnLines();
  auto& turns = conv.TurnsForDrawing();
  // An empty chat that is not streaming fills the view with a centred hint, which the next refresh
  // with turns replaces entirely.
  if (turns.empty() && !streaming) {
    auto empty = theme::TextMuted().Render("Start a chat - type something and press Enter");
    lines = splitLines(ui::Place(view.Width(), view.Height(), ui::Center, ui::Center, empty));
    showingEmpty_ = true;
    linedTurns_ = 0;
    view.SetYOffset(view.YOffset());
    return;
  }
  bool staleMarkdown = false;
  if (!streaming) {
    // Any lined Markdown turn rendered for another width forces a full redraw.
    for (std::size_t i = 0; i < linedTurns_ && i < turns.size() && !staleMarkdown; ++i) {
      // Checked from the newest: after a resize every turn is stale, so this ends at once.
      const auto& t = turns[linedTurns_ - 1 - i];
      if (rendersMarkdown(t) && t.renderedW != mdW) staleMarkdown = true;
    }
  }
  // linedTurns_ larger than the turn count means turns were removed. A new revision means turns
  // were replaced.
  if (showingEmpty_ || linedWidth_ != bw || linedTurns_ > turns.size() || linedTurns_ == 0 || staleMarkdown ||
      linedRevision_ != conv.Revision()) {
    lines.clear();
    linedTurns_ = 0;
    showingEmpty_ = false;
  }
  linedRevision_ = conv.Revision();
  for (; linedTurns_ < turns.size(); ++linedTurns_) {
    const auto& block = turnBlock(turns[linedTurns_], bw, mdW, modelName, streaming);
    lines.insert(lines.end(), block.begin(), block.end());
  }
  linedWidth_ = bw;
  view.SetYOffset(view.YOffset());
}

}  // namespace zelvik::screens::chat
