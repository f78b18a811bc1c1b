/*
 * Keeps the finished turns' lines itself and reads the live answer's lines from the StreamPane it
 * refers to, so the scrolled content is the turn lines followed, while shown, by the stream's
 * lines. The scroll offset is clamped into range on every change, and only the rows inside the
 * window are read when drawing.
 */
#include "screens/chat/conversation_view.h"

#include <algorithm>

#include "ui/runtime/events.h"
#include "ui/style/style.h"
#include "ui/style/width.h"

namespace zelvik::screens::chat {

// Both sizes stay at least 1 so View always yields a row of cells; re-clamping matters when the
// window grows, e.g. 100 lines with height 20→50 lowers the largest offset from 80 to 50.
void ConversationView::SetSize(int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  SetYOffset(y_);
}

int ConversationView::TotalLines() const {
  return static_cast<int>(turnLines_.size()) + (showStream_ ? stream_.LineCount() : 0);
}

// Zero when everything fits, so short content always starts at the top.
int ConversationView::maxYOffset() const { return std::max(TotalLines() - height_, 0); }

void ConversationView::SetYOffset(int y) { y_ = std::clamp(y, 0, maxYOffset()); }

const std::string& ConversationView::Line(int index) const {
  if (index < static_cast<int>(turnLines_.size())) return turnLines_[static_cast<std::size_t>(index)];
  return stream_.Line(index - static_cast<int>(turnLines_.size()));
}

// Each wheel notch scrolls 3 lines, and mouse messages return before key handling.
void ConversationView::Update(const ui::Msg& msg) {
  if (auto* mouse = msg.As<ui::MouseMsg>()) {
    if (mouse->action == ui::MouseAction::WheelUp) LineUp(3);
    if (mouse->action == ui::MouseAction::WheelDown) LineDown(3);
    return;
  }
  auto* key = msg.As<ui::KeyMsg>();
  // Pasted input is ignored, so pasted text never scrolls.
  if (!key || key->paste) return;
  const auto& k = key->name;
  if (k == "up") {
    LineUp(1);
  } else if (k == "down") {
    LineDown(1);
  } else if (k == "pgup") {
    LineUp(height_);
  } else if (k == "pgdown") {
    LineDown(height_);
  } else if (k == "home") {
    SetYOffset(0);
  } else if (k == "end") {
    GotoBottom();
  }
}

std::string ConversationView::View() const {
  std::string out;
  int total = TotalLines();
  for (int row = 0; row < height_; ++row) {
    if (row > 0) out += '\n';
    int index = y_ + row;
    if (index >= total) {
      out.append(static_cast<std::size_t>(width_), ' ');
      continue;
    }
    const std::string& line = Line(index);
    int w = ui::StringWidth(line);
    // A too-wide line is cut to width_ cells and followed by an SGR reset so a style opened before
    // the cut does not spill into the next row.
    if (w > width_) {
      out += ui::CutCells(line, 0, width_);
      out += ui::kResetSgr;
    } else {
      out += line;
      out.append(static_cast<std::size_t>(width_ - w), ' ');
    }
  }
  return out;
}

}  // namespace zelvik::screens::chat
