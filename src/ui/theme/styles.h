// The shared styles and badges, built from the active palette (palette.h). Each accessor
// returns the style of the palette in force at the moment of the call.
#pragma once

#include <string>
#include <string_view>

#include "ui/style/style.h"

namespace zelvik::theme {

const ui::Style& TextPrimary();
const ui::Style& TextSecondary();
const ui::Style& TextMuted();
const ui::Style& TextCyan();
const ui::Style& TextViolet();
const ui::Style& TextSuccess();
const ui::Style& TextWarning();
const ui::Style& TextError();
const ui::Style& TextBold();
const ui::Style& LogoStyle();
const ui::Style& TaglineStyle();
const ui::Style& CardStyle();
const ui::Style& CardFocusedStyle();
const ui::Style& TopbarStyle();
const ui::Style& TopbarProviderStyle();
const ui::Style& PanelBrandStyle();
const ui::Style& PanelLabelStyle();
const ui::Style& PanelValueStyle();
const ui::Style& PanelHintStyle();
const ui::Style& PanelKeyStyle();
const ui::Style& FooterStyle();
const ui::Style& KeyHintStyle();
const ui::Style& InputStyle();
const ui::Style& InputFocusedStyle();
const ui::Style& BadgeStyle();
const ui::Style& SpinnerStyle();

// `text` as a bold badge, one cell of padding each side, inverse text on the accent,
// error or warning colour read at the moment of the call.
std::string BadgeViolet(std::string_view text);
std::string BadgeError(std::string_view text);
std::string BadgeWarning(std::string_view text);

}  // namespace zelvik::theme
