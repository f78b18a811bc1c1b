// Drawing the chat screen in ordinary mode: the conversation beside the side panel, the
// separator, the overlays under it (slash menu, paste banner, new-answers badge), the
// input's label and box, and the footer; and the rows each of them takes.
#pragma once

#include <optional>
#include <string>

namespace zelvik::screens::chat {

// The rows below the conversation that are always there: separator, input label, input
// box (3), footer. The conversation keeps at least `minConversationRows` when an overlay
// opens.
inline constexpr int fixedRows = 6;
inline constexpr int minConversationRows = 3;

// The conversation's width beside the side panel, and the input box's width.
int ConversationWidth(int screenWidth);
int InputWidth(int screenWidth);

// The input's label: while an answer streams (spinner frame, model, seconds so far), while
// a tool runs (its name and how to stop it), or idle (with a token estimate of the input).
std::string StreamingLabel(const std::string& spinnerFrame, const std::string& modelName, double seconds);
std::string ToolRunningLabel(const std::string& toolName);
std::string IdleLabel(int inputLength);

// "" when nothing is held / no new answer waits below.
std::string PasteBanner(const std::optional<std::string>& held);
std::string NewAnswersBadge(int count);
std::string Footer();

// What one frame is made of, already drawn.
struct ChatFrame {
  int width = 0, height = 0;
  std::string conversation;  // the view, as high as the rows left for it
  std::string sidePanel;
  std::string slashMenu, pasteBanner, newAnswersBadge;  // "" when not shown
  std::string inputLabel, input;
};
std::string DrawChat(const ChatFrame& frame);

}  // namespace zelvik::screens::chat
