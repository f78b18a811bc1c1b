/*
 * Runs the welcome screen: a fixed five-entry menu with a cursor moved by keys, plus an optional
 * update banner filled in by a background check. Init starts the check only when one was given,
 * and a non-empty result comes back as updateMsg, which Update stores. Update also tracks the
 * window size and turns Enter into navigation to the chosen entry's screen. View stacks the
 * header, the bordered menu, the banner and the footer, and centres them once the width is known.
 */
#include "screens/welcome/welcome.h"

#include "screens/msgs.h"
#include "ui/runtime/events.h"
#include "ui/style/border.h"
#include "ui/style/layout.h"
#include "ui/style/sanitize.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::welcome {

// Built once on first call and shared. Update indexes it with cursor_, so cursor_ must stay within
// 0 and size-1.
const std::vector<choice>& mainChoices() {
  static const std::vector<choice> choices = {
      {"✦  Новый чат", "Выбрать провайдера и начать разговор", ScreenServicePicker},
      {"⊡  Сессии", "Продолжить сохранённый диалог", ScreenSessions},
      {"⚙  Настройки", "Ключи API, темы, сервисы, Dust", ScreenSettings},
      {"⊕  Диагностика", "Проверить соединения с провайдерами", ScreenDoctor},
      {"▦  Workspace", "Файлы проекта и контекст для AI", ScreenWorkspace},
  };
  return choices;
}

Model::Model(int width, int height, std::string version, std::function<std::string()> check)
    : width_(width), height_(height), version_(std::move(version)), check_(std::move(check)) {}

ui::Cmd Model::Init() {
  if (!check_) return {};
  // The lambda holds its own copy of check_, so the command never reaches back into this model
  // while it runs.
  return ui::Cmd([check = check_]() -> ui::Msg {
    auto banner = check();
    // An empty banner returns an empty message, so updateBanner_ is left unchanged.
    if (banner.empty()) return {};
    return updateMsg{banner};
  });
}

ui::Cmd Model::Update(const ui::Msg& msg) {
  if (auto* update = msg.As<updateMsg>()) {
    updateBanner_ = update->banner;
    return {};
  }
  if (auto* size = msg.As<ui::WindowSizeMsg>()) {
    width_ = size->width;
    height_ = size->height;
    return {};
  }
  auto* key = msg.As<ui::KeyMsg>();
  if (!key) return {};
  const auto& k = key->name;
  // With five choices last is 4. Up and down stop at 0 and last and never wrap round.
  int last = static_cast<int>(mainChoices().size()) - 1;
  if (k == "up" || k == "k") {
    if (cursor_ > 0) --cursor_;
  } else if (k == "down" || k == "j") {
    if (cursor_ < last) ++cursor_;
  } else if (k == "enter" || k == " ") {
    // Enter and space both pick the entry under the cursor and navigate to its next screen id.
    return NavigateTo(mainChoices()[static_cast<std::size_t>(cursor_)].next);
  } else if (k == "q" || k == "ctrl+c") {
    return ui::Cmd::Quit();
  }
  return {};
}

std::string Model::View() const {
  const auto& palette = theme::ActivePalette();
  auto header = ui::JoinVertical(
      ui::Center, {ui::Style().Bold().Foreground(palette.Cyan).Render(" zelvik "),
                   ui::Style().Italic().Foreground(palette.TextSecondary).Render("Brimvale AI CLI  v" + version_)});

  std::string entries;
  const auto& choices = mainChoices();
  for (std::size_t i = 0; i < choices.size(); ++i) {
    bool selected = static_cast<int>(i) == cursor_;
    std::string mark = selected ? theme::TextCyan().Render("❯ ") : "  ";
    std::string label =
        selected ? theme::TextCyan().Bold().Render(choices[i].label) : theme::TextPrimary().Render(choices[i].label);
    std::string desc =
        selected ? theme::TextSecondary().Render(choices[i].desc) : theme::TextMuted().Render(choices[i].desc);
    if (i > 0) entries += "\n\n";
    entries += mark + label + "\n   " + desc;
  }
  // Only the palette named "Dark" frames the menu with its Border colour; every other palette uses
  // CyanDim.
  auto borderColour = palette.Name == "Dark" ? palette.Border : palette.CyanDim;
  auto menu = ui::Style().Border(ui::RoundedBorder()).BorderForeground(borderColour).Padding(1, 3).Render(entries);

  std::vector<std::string> parts = {header, "", menu, ""};
  if (!updateBanner_.empty()) {
    // The version in it comes from the package registry: drawn cleaned.
    std::string rest = ui::SanitizeForDisplay(updateBanner_);
    // A leading arrow and one space are stripped because an arrow is drawn in front. For example
    // "↑ 1.2 available" is drawn as a bold "↑ " followed by "1.2 available".
    if (rest.starts_with("↑")) rest = rest.substr(std::string("↑").size());
    if (rest.starts_with(" ")) rest = rest.substr(1);
    parts.push_back(ui::Style().Bold().Foreground(palette.Cyan).Render("↑ ") +
                    ui::Style().Foreground(palette.TextSecondary).Render(rest));
    // On a 24-row terminal the banner takes the empty line before the footer.
    if (height_ <= 0 || height_ >= 25) parts.push_back("");
  }
  const auto& key = theme::KeyHintStyle();
  const auto& footer = theme::FooterStyle();
  parts.push_back(footer.Render(key.Render("↑/↓") + " навигация  " + key.Render("Enter") + " выбрать  " +
                                key.Render("q") + " выход  " +
                                ui::Style().Foreground(palette.CyanDim).Render("[" + std::string(palette.Name) + "]")));
  auto body = ui::JoinVertical(ui::Center, parts);
  // Until a WindowSizeMsg brings a positive width, the body is returned without placement.
  if (width_ <= 0) return body;
  return ui::Place(width_, height_, ui::Center, ui::Center, body);
}

}  // namespace zelvik::screens::welcome
