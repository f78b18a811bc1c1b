/*
 * Shows the splash, then leaves it. Init enters the alternate screen and schedules one
 * splashDoneMsg after SplashDuration, and Update turns that message into navigation to the welcome
 * screen. View centres the logo, tagline and loading line in the last known window size.
 */
#include "screens/boot/boot.h"

#include "screens/msgs.h"
#include "ui/runtime/events.h"
#include "ui/style/layout.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::boot {

std::string Logo() {
  static const char* const rows[] = {
      "███████ ███████ ██      ██    ██ ██ ██   ██", "   ███  ██      ██      ██    ██ ██ ██  ██ ",
      "  ███   █████   ██      ██    ██ ██ █████  ", " ███    ██      ██       ██  ██  ██ ██  ██ ",
      "███████ ███████ ███████   ████   ██ ██   ██",
  };
  std::string out;
  for (const char* row : rows) {
    // A newline goes only between rows, so the logo ends without one.
    if (!out.empty()) out += "\n";
    out += theme::LogoStyle().Render(row);
  }
  return out;
}

ui::Cmd Model::Init() {
  return ui::Batch(ui::Cmd::EnterAltScreen(),
                   ui::Cmd::Tick(SplashDuration, [](ui::TickClock::time_point) { return ui::Msg(splashDoneMsg{}); }));
}

ui::Cmd Model::Update(const ui::Msg& msg) {
  if (msg.Is<splashDoneMsg>()) return NavigateTo(ScreenWelcome);
  if (auto* size = msg.As<ui::WindowSizeMsg>()) {
    width_ = size->width;
    height_ = size->height;
  }
  return {};
}

std::string Model::View() const {
  auto body =
      ui::JoinVertical(ui::Center, {Logo(), "", theme::TaglineStyle().Render("Cerebras · Devin · NVIDIA · OmniRoute"),
                                    "", theme::TextMuted().Render("Загрузка…")});
  // Until a WindowSizeMsg arrives the width is 0, so the body is returned unplaced.
  if (width_ <= 0) return body;
  return ui::Place(width_, height_, ui::Center, ui::Center, body);
}

}  // namespace zelvik::screens::boot
