// The bubble styles of the conversation view. They are made once, from the palette the
// program starts with, so a bubble keeps its look when the theme changes mid-chat; every
// other colour of the screen is read from the active palette when drawn.
#pragma once

#include "ui/style/style.h"

namespace zelvik::screens::chat {

const ui::Style& userBubble();
const ui::Style& aiBubble();
const ui::Style& toolBubble();
const ui::Style& sepStyle();

}  // namespace zelvik::screens::chat
