/*
 * Draws a placeholder screen: the name from ScreenName and a fixed notice in a rounded box, with
 * an Esc hint under it, centred in the terminal. Esc yields a navigation command back to the
 * screen given at construction, and window size messages keep the centring current.
 */
#include "screens/placeholder/placeholder.h"

#include "screens/msgs.h"
#include "ui/runtime/events.h"
#include "ui/style/border.h"
#include "ui/style/layout.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::placeholder {

Model::Model(int screen, int width, int height, int back)
    : screen_(screen), width_(width), height_(height), back_(back) {}

ui::Cmd Model::Update(const ui::Msg& msg) {
  if (auto* size = msg.As<ui::WindowSizeMsg>()) {
    width_ = size->width;
    height_ = size->height;
    return {};
  }
  // Esc is the only key acted on; other keys and messages leave the screen as it is.
  if (auto* key = msg.As<ui::KeyMsg>(); key && key->name == "esc") return NavigateTo(back_);
  return {};
}

std::string Model::View() const {
  auto body = ui::Style()
                  .Border(ui::RoundedBorder())
                  .BorderForeground(theme::ColCyanDim())
                  .Padding(1, 3)
                  .Render(theme::TextCyan().Bold().Render(ScreenName(screen_)) + "\n\n" +
                          theme::TextMuted().Render("Этот экран появится в следующей версии."));
  auto footer = theme::FooterStyle().Render(theme::KeyHintStyle().Render("Esc") + " назад");
  auto view = ui::JoinVertical(ui::Center, {body, "", footer});
  // Until a window size arrives the width may be 0, so the view is returned unplaced rather than
  // centred in an empty area.
  if (width_ <= 0) return view;
  return ui::Place(width_, height_, ui::Center, ui::Center, view);
}

}  // namespace zelvik::screens::placeholder
