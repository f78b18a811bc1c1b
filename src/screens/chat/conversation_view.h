// The scrolling conversation view: the finished turns' lines, then the live answer
// (StreamPane), seen through a window of fixed size. Only the rows inside the window are
// cut and padded when drawn, so a conversation of thousands of turns costs a frame no
// more than a short one.
#pragma once

#include <string>
#include <vector>

#include "screens/chat/stream_pane.h"
#include "ui/runtime/msg.h"

namespace zelvik::screens::chat {

class ConversationView {
 public:
  explicit ConversationView(const StreamPane& stream) : stream_(stream) {}

  void SetSize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }

  // The finished turns' lines (the owner appends to it or replaces it).
  std::vector<std::string>& TurnLines() { return turnLines_; }
  const std::vector<std::string>& TurnLines() const { return turnLines_; }
  // Whether the live answer is shown below the turns.
  void ShowStream(bool on) { showStream_ = on; }

  int TotalLines() const;
  int YOffset() const { return y_; }
  void SetYOffset(int y);
  bool AtBottom() const { return y_ >= maxYOffset(); }
  void GotoBottom() { y_ = maxYOffset(); }
  void LineDown(int n) { SetYOffset(y_ + n); }
  void LineUp(int n) { SetYOffset(y_ - n); }

  // Scrolls on the view's keys (arrows, pages, Home, End) and the mouse wheel; the
  // screen decides which keys reach it.
  void Update(const ui::Msg& msg);
  // Exactly Height() rows of Width() cells.
  std::string View() const;
  // The line `index` of the whole content.
  const std::string& Line(int index) const;

 private:
  int maxYOffset() const;

  const StreamPane& stream_;
  std::vector<std::string> turnLines_;
  bool showStream_ = false;
  int width_ = 20, height_ = 5;
  int y_ = 0;
};

}  // namespace zelvik::screens::chat
