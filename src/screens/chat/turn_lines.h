// The conversation's turns as the view's lines. Finished turns are drawn once per width
// and kept (in the turns themselves and in the view); a refresh draws only the turns added
// since the last one, and everything again when turns were cut or replaced or the width
// changed. While an answer streams only the live part below them changes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "screens/chat/conversation.h"
#include "screens/chat/conversation_view.h"

namespace zelvik::screens::chat {

// The width of a bubble in a view `viewWidth` cells wide, and of the Markdown inside it.
int BubbleWidth(int viewWidth);
int MarkdownWidth(int viewWidth);

class TurnLines {
 public:
  // Fills `view`'s turn lines from `conv`; unlabelled answers are labelled `modelName`.
  // While `streaming` no Markdown is rendered (finished turns keep what they had).
  void Refresh(ConversationView& view, Conversation& conv, const std::string& modelName, bool streaming);

 private:
  std::size_t linedTurns_ = 0;  // how many turns the view's lines hold
  unsigned linedRevision_ = 0;  // of the conversation they were drawn from
  int linedWidth_ = 0;          // and the bubble width they were drawn for
  bool showingEmpty_ = false;   // the view shows the empty-chat text
};

}  // namespace zelvik::screens::chat
