/*
 * Builds the four conversation styles as function-local statics: each is made on its first call
 * from startPalette, and the same object is returned after that. The user, answer and tool bubbles
 * share rounded borders and one cell of side padding, and differ only in border colour and in
 * whether they have a background.
 */
#include "screens/chat/bubbles.h"

#include "ui/style/border.h"
#include "ui/theme/palette.h"

namespace zelvik::screens::chat {

namespace {
// Always the dark palette, whatever theme is active later; changing it changes every bubble built
// after the first call.
const theme::ThemePalette& startPalette() { return theme::ThemeDark; }
}  // namespace

const ui::Style& userBubble() {
  // Only the user bubble gets a background fill, which sets it apart from the answers.
  static const ui::Style style = ui::Style()
                                     .Foreground(startPalette().TextPrimary)
                                     .Background(startPalette().BgElevate)
                                     .Padding(0, 1)
                                     .Border(ui::RoundedBorder())
                                     .BorderForeground(startPalette().Border);
  return style;
}

const ui::Style& aiBubble() {
  static const ui::Style style = ui::Style()
                                     .Foreground(startPalette().TextPrimary)
                                     .Padding(0, 1)
                                     .Border(ui::RoundedBorder())
                                     .BorderForeground(startPalette().CyanDim);
  return style;
}

const ui::Style& toolBubble() {
  static const ui::Style style = ui::Style()
                                     .Foreground(startPalette().TextPrimary)
                                     .Padding(0, 1)
                                     .Border(ui::RoundedBorder())
                                     .BorderForeground(startPalette().Border);
  return style;
}

const ui::Style& sepStyle() {
  static const ui::Style style = ui::Style().Foreground(startPalette().Border);
  return style;
}

}  // namespace zelvik::screens::chat
