/*
 * Renders the chat screen's pieces as styled strings and stacks them into one frame. The screen
 * uses the label, banner and badge helpers to fill a ChatFrame. DrawChat puts the conversation
 * beside the side panel, adds a dashed separator as wide as the frame, the overlays that are not
 * empty, the input label and box, and the footer. It then fits the result to the frame's size.
 */
#include "screens/chat/chat_view.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/text.h"
#include "screens/chat/bubbles.h"
#include "screens/chat/display.h"
#include "ui/style/frame.h"
#include "ui/style/layout.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::chat {

// Leaves 31 columns outside the conversation, with at least 20 kept: width 100 gives 69, width 40
// gives 20.
int ConversationWidth(int screenWidth) { return std::max(screenWidth - 31, 20); }
// Width 80 gives 76, never below 10.
int InputWidth(int screenWidth) { return std::max(screenWidth - 4, 10); }

std::string StreamingLabel(const std::string& spinnerFrame, const std::string& modelName, double seconds) {
  char elapsed[32];
  // One decimal place: 3.46 seconds prints " 3.5s".
  std::snprintf(elapsed, sizeof elapsed, " %.1fs", seconds);
  return theme::SpinnerStyle().Render(spinnerFrame) + " " +
         theme::TextSecondary().Render(displayText(modelName) + " typing...") +
         ui::Style().Foreground(theme::ColVioletDim()).Render(elapsed);
}

std::string ToolRunningLabel(const std::string& toolName) {
  return theme::TextSecondary().Render("⚙ " + displayText(toolName) + " running…") +
         ui::Style().Foreground(theme::ColVioletDim()).Render("  Esc = stop");
}

std::string IdleLabel(int inputLength) {
  std::string label = theme::TextMuted().Render("You >");
  if (inputLength > 0) {
    // A rough estimate of four characters per token, using integer division: length 10 shows
    // "~3tok". An empty input shows no estimate.
    label += ui::Style().Foreground(theme::ColVioletDim()).Render(" ~" + std::to_string(inputLength / 4 + 1) + "tok");
  }
  return label;
}

std::string Footer() {
  const auto& key = theme::KeyHintStyle();
  return theme::FooterStyle().Render(key.Render("Enter") + " send  " + key.Render("Ctrl+J") + " newline  " +
                                     key.Render("Up/Down") + " scroll  " + key.Render("Ctrl+S") + " sessions  " +
                                     key.Render("Ctrl+P") + " settings  " + key.Render("Ctrl+N") + " new chat  " +
                                     key.Render("Esc") + " back");
}

std::string PasteBanner(const std::optional<std::string>& held) {
  if (!held) return "";
  std::string size;
  // The threshold is in bytes, but short text shows code points; from 1024 bytes it shows KB with
  // one decimal (2048 bytes gives "2.0KB").
  if (held->size() < 1024) {
    size = std::to_string(text::CodePointCount(*held)) + " chars";
  } else {
    char kb[32];
    std::snprintf(kb, sizeof kb, "%.1fKB", static_cast<double>(held->size()) / 1024.0);
    size = kb;
  }
  auto badge = ui::Style().Background(theme::ColVioletDim()).Foreground(theme::ColBgBase()).Bold().Padding(0, 1);
  return badge.Render("Paste " + size) + " " + theme::TextMuted().Render("Enter = send   Esc = cancel");
}

std::string NewAnswersBadge(int count) {
  // Zero or a negative count draws nothing.
  if (count < 1) return "";
  auto badge = ui::Style().Background(theme::ColCyan()).Foreground(theme::ColBgBase()).Bold().Padding(0, 1);
  return badge.Render("v " + std::to_string(count) + " new") + " " + theme::TextMuted().Render("(End = go to bottom)");
}

std::string DrawChat(const ChatFrame& f) {
  std::vector<std::string> parts;
  parts.push_back(ui::JoinHorizontal(ui::Top, {f.conversation, f.sidePanel}));
  // std::max keeps at least one dash when the width is zero or negative.
  parts.push_back(sepStyle().Render(std::string(static_cast<std::size_t>(std::max(f.width, 1)), '-')));
  // Fixed order: slash menu, paste banner, badge; empty ones take no row.
  for (const auto* overlay : {&f.slashMenu, &f.pasteBanner, &f.newAnswersBadge}) {
    if (!overlay->empty()) parts.push_back(*overlay);
  }
  parts.push_back(f.inputLabel);
  parts.push_back(f.input);
  parts.push_back(Footer());
  return ui::FitFrame(ui::JoinVertical(ui::Left, parts), f.width, f.height);
}

}  // namespace zelvik::screens::chat
