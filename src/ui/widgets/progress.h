// Progress: a horizontal bar filled to a fraction, in one colour or a two-colour gradient,
// optionally followed by the percentage.
#pragma once

#include <string>

#include "ui/style/color.h"
#include "ui/style/style.h"

namespace zelvik::ui {

class Progress {
 public:
  Progress() = default;
  // A gradient from `from` to `to` across the bar's full width (or only the filled part
  // when `scaleToFill`).
  static Progress Gradient(Color from, Color to, bool scaleToFill = false);
  static Progress Solid(Color fill);

  int width = 40;  // cells, the percentage included
  std::string fullCharacter = "█";
  std::string emptyCharacter = "░";
  Color emptyColor = "#606060";
  bool showPercentage = true;
  Style percentageStyle;

  void SetPercent(double fraction);
  double Percent() const { return percent_; }

  std::string View() const { return ViewAs(percent_); }
  // The bar at `fraction` (0..1, clamped).
  std::string ViewAs(double fraction) const;

 private:
  Color from_ = "#5A56E0", to_ = "#EE6FF8";
  bool gradient_ = true;
  bool scale_ = false;
  double percent_ = 0;
};

}  // namespace zelvik::ui
