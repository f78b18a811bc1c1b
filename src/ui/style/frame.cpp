/*
 * Writes each line of the frame, cuts any line wider than `width` to that many cells with a reset
 * after it so no style runs past the cut, and stops after `height` lines.
 */
#include "ui/style/frame.h"

#include "ui/style/layout.h"
#include "ui/style/width.h"

namespace zelvik::ui {

std::string FitFrame(std::string_view frame, int width, int height) {
  std::string out;
  out.reserve(frame.size());
  int rows = 0;
  for (auto line : Lines(frame)) {
    if (height > 0 && rows >= height) break;
    if (rows++ > 0) out += '\n';
    if (width > 0 && StringWidth(line) > width) {
      out += CutCells(line, 0, width);
      out += kResetSgr;
    } else {
      out += line;
    }
  }
  return out;
}

}  // namespace zelvik::ui
