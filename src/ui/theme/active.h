// Internal: the snapshot of the palette in force and the styles built from it.
#pragma once

#include "ui/style/style.h"
#include "ui/theme/palette.h"

namespace zelvik::theme::detail {

struct SharedStyles {
  ui::Style TextPrimary, TextSecondary, TextMuted, TextCyan, TextViolet, TextSuccess, TextWarning, TextError, TextBold,
      LogoStyle, TaglineStyle, CardStyle, CardFocusedStyle, TopbarStyle, TopbarProviderStyle, PanelBrandStyle,
      PanelLabelStyle, PanelValueStyle, PanelHintStyle, PanelKeyStyle, FooterStyle, KeyHintStyle, InputStyle,
      InputFocusedStyle, BadgeStyle, SpinnerStyle;
};

struct ActiveTheme {
  ThemePalette palette;
  SharedStyles styles;
};

// The snapshot in force; never null, never freed.
const ActiveTheme& Active();

// Builds the shared styles from a palette's colours.
SharedStyles ReloadStyles(const ThemePalette& p);

}  // namespace zelvik::theme::detail
