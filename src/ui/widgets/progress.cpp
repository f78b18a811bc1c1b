// Progress bar drawing.
#include "ui/widgets/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/style/width.h"

namespace zelvik::ui {

Progress Progress::Gradient(Color from, Color to, bool scaleToFill) {
  Progress p;
  p.from_ = from;
  p.to_ = to;
  p.gradient_ = true;
  p.scale_ = scaleToFill;
  return p;
}

Progress Progress::Solid(Color fill) {
  Progress p;
  p.from_ = p.to_ = fill;
  p.gradient_ = false;
  return p;
}

void Progress::SetPercent(double fraction) { percent_ = std::clamp(fraction, 0.0, 1.0); }

std::string Progress::ViewAs(double fraction) const {
  // NaN becomes 0, and every other value is clamped to 0..1 before any width is worked out.
  fraction = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
  std::string percentage;
  if (showPercentage) {
    char buf[16];
    // A fraction of 0.5 gives "  50%", which is 5 cells.
    std::snprintf(buf, sizeof buf, " %3.0f%%", fraction * 100);
    percentage = percentageStyle.Render(buf);
  }
  // The bar takes what the percentage leaves: 40 − 5 = 35 cells, and never fewer than 0.
  int barWidth = std::max(width - StringWidth(percentage), 0);
  // 35 × 0.5 = 17.5, which rounds to 18 filled cells.
  int filled = static_cast<int>(std::lround(barWidth * fraction));
  std::string out;
  for (int i = 0; i < filled; ++i) {
    Color c = from_;
    if (gradient_) {
      // When not scaling, the gradient spans the whole bar: with 35 cells and 18 filled, the last
      // filled cell is at 17/34, halfway between the two colours. With scaleToFill, the last
      // filled cell always reaches `to_`.
      int span = scale_ ? filled : barWidth;
      c = Blend(from_, to_, span > 1 ? static_cast<double>(i) / (span - 1) : 0.0);
    }
    // Each filled cell is rendered on its own because its colour can differ from its neighbour's.
    out += Style().Foreground(c).Render(fullCharacter);
  }
  std::string empty;
  for (int i = filled; i < barWidth; ++i) empty += emptyCharacter;
  // All empty cells share one colour, so they are rendered as a single run.
  if (!empty.empty()) out += Style().Foreground(emptyColor).Render(empty);
  return out + percentage;
}

}  // namespace zelvik::ui
