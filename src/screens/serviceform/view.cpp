// The service form's view: a bordered box with the step counter, the current step's block
// and any error, and the key footer, centred in the terminal.
#include <algorithm>

#include "core/text.h"
#include "screens/serviceform/serviceform.h"
#include "store/services/config.h"
#include "ui/style/border.h"
#include "ui/style/layout.h"
#include "ui/style/sanitize.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::serviceform {

namespace {

// Outside text on one line: controls removed, line breaks and tabs as spaces.
std::string oneLine(std::string_view text) {
  auto clean = ui::SanitizeForDisplay(text);
  std::replace(clean.begin(), clean.end(), '\n', ' ');
  std::replace(clean.begin(), clean.end(), '\t', ' ');
  return clean;
}

int boxWidth(int width) { return std::clamp(width - 20, 62, 96); }

// The first `height` lines of `view` (all of it when the height is unknown).
std::string clipLines(const std::string& view, int height) {
  if (height <= 0) return view;
  std::size_t pos = 0;
  for (int line = 0; line < height; ++line) {
    pos = view.find('\n', pos);
    if (pos == std::string::npos) return view;
    ++pos;
  }
  return view.substr(0, pos - 1);
}

}  // namespace

std::string Model::inputBox(const ui::TextInput& input) const {
  return theme::InputFocusedStyle().Width(input.width + 4).Render("> " + input.View());
}

std::string Model::stepBlock() const {
  auto label = [](const char* title, const char* explanation) {
    return theme::TextPrimary().Render(title) + "\n" + theme::TextMuted().Render(explanation);
  };
  switch (current_) {
    case stepID:
      return label("Service ID", "Unique slug: lowercase letters, digits, hyphens") + "\n" + inputBox(inputs_[0]);
    case stepName:
      return label("Display Name", "Human-readable name shown in pickers") + "\n" + inputBox(inputs_[1]);
    case stepURL:
      return label("Base URL", "OpenAI-compatible endpoint") + "\n" + inputBox(inputs_[2]);
    case stepAuth: {
      std::string choices;
      for (const char* mode : {store::services::AuthModeAPIKey, store::services::AuthModeNone}) {
        if (!choices.empty()) choices += "\n";
        choices += std::string(authMode_ == mode ? "[x] " : "[ ] ") + " " + mode;
      }
      return label("Auth Mode", "Press Tab to toggle mode") + "\n" +
             theme::InputFocusedStyle().Width(keyInput_.width + 4).Render(choices);
    }
    case stepKey:
      return label("API Key", "Stored in system keychain, not in services.json") + "\n" + inputBox(keyInput_);
    case stepTest: {
      std::string block = theme::TextPrimary().Render("Testing connection") + "\n";
      switch (testRes_) {
        case testRunning:
          return block + theme::SpinnerStyle().Render("*") + " " + theme::TextSecondary().Render("Connecting...");
        case testOK:
          return block + theme::TextSuccess().Render("Connected successfully");
        case testFailed:
          return block + theme::TextError().Render("Connection failed: " + oneLine(testErr_)) + "\n" +
                 theme::TextMuted().Render("Press Enter to retry or Esc to go back");
        case testPending:
          break;
      }
      return block;
    }
    case stepConfirm: {
      auto entry = BuildEntry();
      std::string models = entry.Models.Source.empty() ? store::services::ModelSourceAuto : entry.Models.Source;
      std::string block = theme::TextPrimary().Render("Summary") + "\n" + "ID:      " + oneLine(entry.ID) + "\n" +
                          "Name:    " + oneLine(entry.Name) + "\n" + "URL:     " + oneLine(entry.Transport.BaseURL) +
                          "\n" + "Auth:    " + oneLine(entry.Auth.Mode) + "\n" +
                          "Transport: " + oneLine(entry.Transport.Type) + "\n" + "Models:  " + oneLine(models) + "\n\n";
      if (saving_) return block + theme::TextSecondary().Render("Saving...");
      if (testRes_ == testFailed) {
        // A failed save: the summary stays so the user can try again.
        return block + theme::TextError().Render("x Save failed: " + oneLine(testErr_)) + "\n" +
               theme::TextSuccess().Render("Press Enter to save");
      }
      return block + theme::TextSuccess().Render("Press Enter to save");
    }
  }
  return "";
}

std::string Model::View() const {
  std::vector<std::string> lines;
  lines.push_back(theme::TextBold().Render(std::string(editMode_ ? "Edit" : "Add") + " Custom Service") + "  " +
                  theme::TextMuted().Render("Step " + std::to_string(static_cast<int>(current_) + 1) + " of 7"));
  lines.push_back("");
  if (!editMode_) {
    lines.push_back(theme::TextMuted().Render("Settings -> Services -> Custom Service wizard"));
    if (current_ == stepID) {
      lines.push_back(theme::TextMuted().Render("Tip: press ") + theme::KeyHintStyle().Render("Ctrl+G") +
                      theme::TextMuted().Render(" to apply GeekAI preset"));
    }
  }
  if (!presetNote_.empty()) {
    lines.push_back("");
    lines.push_back(theme::TextMuted().Render(oneLine(presetNote_)));
  }
  lines.push_back("");
  lines.push_back(stepBlock());
  if (!errorMsg_.empty()) {
    lines.push_back("");
    lines.push_back(theme::TextError().Render("x " + oneLine(errorMsg_)));
  }
  std::string body;
  for (std::size_t i = 0; i < lines.size(); ++i) body += (i ? "\n" : "") + lines[i];

  int width = boxWidth(width_);
  // A terminal narrower than the box gets a narrower box rather than a torn one.
  if (width_ > 0) width = std::min(width, std::max(width_ - 2, 10));
  auto box = ui::Style()
                 .Border(ui::RoundedBorder())
                 .BorderForeground(theme::ColBorder())
                 .Padding(1, 2)
                 .Width(width)
                 .Render(body);
  const auto& key = theme::KeyHintStyle();
  auto footer = theme::FooterStyle().Render(key.Render("Enter") + " confirm  " + key.Render("Esc") + " back  " +
                                            key.Render("Ctrl+G") + " GeekAI preset");
  auto view = ui::JoinVertical(ui::Left, {box, "", footer});
  if (width_ <= 0 || height_ <= 0) return view;
  return clipLines(ui::Place(width_, height_, ui::Center, ui::Center, view), height_);
}

}  // namespace zelvik::screens::serviceform
