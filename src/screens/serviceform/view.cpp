// The service form's view: a bordered box with the step counter, the current step's block
// and any error, and the key footer, centred in the terminal.
#include <algorithm>

#include "core/text.h"
#include "screens/serviceform/serviceform.h"
#include "store/services/config.h"
#include "ui/style/border.h"
#include "ui/style/layout.h"
#include "ui/style/sanitize.h"
#include "ui/style/width.h"
#include "ui/style/wrap.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::serviceform {

namespace {

// Outside text on one line: controls removed, line breaks and tabs as spaces.
std::string oneLine(std::string_view text) {
  // Display sanitizing runs first; the newlines and tabs it leaves are then flattened, so a value
  // never breaks the box's line layout.
  auto clean = ui::SanitizeForDisplay(text);
  std::replace(clean.begin(), clean.end(), '\n', ' ');
  std::replace(clean.begin(), clean.end(), '\t', ' ');
  return clean;
}

// The box is 20 cells narrower than the terminal, within 62 to 96: width 120 gives 96, width 70
// gives 62.
int boxWidth(int width) { return std::clamp(width - 20, 62, 96); }

// The first `height` lines of `view` (all of it when the height is unknown).
std::string clipLines(const std::string& view, int height) {
  // For a height of 2 and "a\nb\nc", the loop stops after the second newline and "a\nb" is
  // returned. A view with no more lines than the height is returned whole.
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
  // The placeholder is an example, not a value: drawn dimmed so it is not taken for one.
  auto shown = input;
  // The style is set on a copy because the method is const and the input is drawn from a const
  // reference.
  shown.placeholderStyle = theme::TextMuted();
  return theme::InputFocusedStyle().Width(input.width + 4).Render("> " + shown.View());
}

namespace {

std::string label(const char* title, const std::string& explanation) {
  return theme::TextPrimary().Render(title) + "\n" + theme::TextMuted().Render(explanation);
}

// At most `rows` rows of `text` wrapped to `width`, the last one ending in "…" when cut.
std::string clippedText(const std::string& text, int width, int rows) {
  // Widths under 10 are raised to 10. With 5 wrapped lines and 2 rows, the first 2 are kept and
  // the second is cut to width - 1 cells, followed by "…".
  auto lines = ui::WrapLine(oneLine(text), std::max(width, 10));
  if (static_cast<int>(lines.size()) > rows) {
    lines.resize(static_cast<std::size_t>(rows));
    lines.back() = ui::TruncateCells(lines.back(), std::max(width, 10) - 1, "") + "…";
  }
  std::string out;
  for (const auto& line : lines) out += (out.empty() ? "" : "\n") + line;
  return out;
}

}  // namespace

std::string Model::testBlock() const {
  // The block is as wide as an input box: the input's width plus 4 for the "> " prefix and the
  // padding.
  const int width = keyInput_.width + 4;
  std::string block = theme::TextPrimary().Render("Testing connection") + "\n";
  switch (testRes_) {
    case testRunning:
      block += theme::SpinnerStyle().Render("*") + " " + theme::TextSecondary().Render("Connecting...") + "\n";
      break;
    case testOK:
      block += theme::TextSuccess().Render("Connected successfully") + "\n";
      break;
    case testFailed:
      // The error is limited to 3 rows, so a long provider message cannot push the models input
      // out of the box.
      block += theme::TextError().Render(clippedText("Connection failed: " + testErr_, width, 3)) + "\n" +
               theme::TextMuted().Render("Press Enter to retry or Esc to go back") + "\n";
      break;
    case testPending:
      break;
  }
  // Model names let a service without a model list be tested (a request to the first one)
  // and used: they become the entry's own list.
  return block + theme::TextPrimary().Render("Models") +
         theme::TextMuted().Render(" (optional; comma separated; empty: ask the service)") + "\n" +
         inputBox(modelsInput_);
}

std::string Model::summaryBlock() const {
  auto entry = BuildEntry();
  // An empty source is shown as the automatic source, followed by any manual names in parentheses,
  // as in "source (a, b)".
  std::string models = entry.Models.Source.empty() ? store::services::ModelSourceAuto : entry.Models.Source;
  if (!entry.Models.Manual.empty()) {
    std::string names;
    for (const auto& name : entry.Models.Manual) names += (names.empty() ? "" : ", ") + name;
    models += " (" + names + ")";
  }
  const int width = keyInput_.width + 4;
  // Every value goes through oneLine, so an identifier or address with line breaks cannot break
  // the summary's columns; the models line is also cut to the box width.
  std::string block = theme::TextPrimary().Render("Summary") + "\n" + "ID:      " + oneLine(entry.ID) + "\n" +
                      "Name:    " + oneLine(entry.Name) + "\n" + "URL:     " + oneLine(entry.Transport.BaseURL) + "\n" +
                      "Auth:    " + oneLine(entry.Auth.Mode) + "\n" + "Transport: " + oneLine(entry.Transport.Type) +
                      "\n" + ui::TruncateCells("Models:  " + oneLine(models), width, "…") + "\n\n";
  if (untested_) {
    block += theme::TextWarning().Render(clippedText("! Not tested: " + testErr_, width, 1)) + "\n";
  }
  // Once saved with a warning, the summary only offers to continue; the saving and error states
  // below are not reached.
  if (!savedWarning_.empty()) {
    return block + theme::TextSuccess().Render("Saved") + "\n" +
           theme::TextWarning().Render(clippedText("! " + savedWarning_, width, 2)) + "\n" +
           theme::TextMuted().Render("Press any key to continue");
  }
  if (saving_) return block + theme::TextSecondary().Render("Saving...");
  // A failed save keeps the summary, and Enter on the confirm step starts the save again.
  if (!saveErr_.empty()) {
    // A failed save: the summary stays so the user can try again.
    return block + theme::TextError().Render(clippedText("x Save failed: " + saveErr_, width, 2)) + "\n" +
           theme::TextSuccess().Render("Press Enter to save");
  }
  return block + theme::TextSuccess().Render(untested_ ? "Press Enter to save anyway" : "Press Enter to save");
}

std::string Model::stepBlock() const {
  switch (current_) {
    case stepID:
      return label("Service ID", "Unique slug: lowercase letters, digits, hyphens") + "\n" + inputBox(inputs_[0]);
    case stepName:
      return label("Display Name", "Human-readable name shown in pickers") + "\n" + inputBox(inputs_[1]);
    case stepURL: {
      // The transport choice is shown beside the address with the selected style marked; the
      // explanation line changes with it.
      const bool anthropic = transport_ == store::services::TransportAnthropicMessages;
      std::string choice = std::string(anthropic ? "[ ] " : "[x] ") + "OpenAI-style   " +
                           (anthropic ? "[x] " : "[ ] ") + "Anthropic-style  " + theme::TextMuted().Render("(Tab)");
      return label("Base URL",
                   anthropic ? "Anthropic-compatible endpoint (/v1/messages)" : "OpenAI-compatible endpoint") +
             "\n" + inputBox(inputs_[2]) + "\n" + choice;
    }
    case stepAuth: {
      std::string choices;
      for (const char* mode : {store::services::AuthModeAPIKey, store::services::AuthModeNone}) {
        if (!choices.empty()) choices += "\n";
        // Modes are compared by value, so the mark follows authMode_ whichever of the two it
        // holds.
        choices += std::string(authMode_ == mode ? "[x] " : "[ ] ") + " " + mode;
      }
      return label("Auth Mode", "Press Tab to toggle mode") + "\n" +
             theme::InputFocusedStyle().Width(keyInput_.width + 4).Render(choices);
    }
    case stepKey:
      // The hint changes when editing an entry with a stored key, since an empty input then keeps
      // that key.
      return label("API Key", keepsStoredKey() ? "Empty keeps the stored key; kept in the encrypted vault"
                                               : "Kept in the encrypted vault, not in services.json") +
             "\n" + inputBox(keyInput_);
    case stepTest:
      return testBlock();
    case stepConfirm:
      return summaryBlock();
  }
  return "";
}

std::string Model::View() const {
  std::vector<std::string> lines;
  lines.push_back(theme::TextBold().Render(std::string(editMode_ ? "Edit" : "Add") + " Custom Service") + "  " +
                  theme::TextMuted().Render("Step " + std::to_string(static_cast<int>(current_) + 1) + " of 7"));
  lines.push_back("");
  // The wizard path and the preset tip are only shown when adding, matching updateKey, which
  // ignores Ctrl+G in edit mode.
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
    // Errors share the input's width and are held to 2 rows, like the other messages in the box.
    lines.push_back(theme::TextError().Render(clippedText("x " + errorMsg_, keyInput_.width + 4, 2)));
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
  std::vector<std::string> hints = {key.Render("Enter") + " confirm", key.Render("Esc") + " back"};
  if (current_ == stepURL || current_ == stepAuth) hints.push_back(key.Render("Tab") + " switch");
  if (current_ == stepTest && testRes_ == testFailed) hints.push_back(key.Render("Ctrl+S") + " save anyway");
  if (!editMode_) hints.push_back(key.Render("Ctrl+G") + " GeekAI preset");
  // The hints are joined into lines within width_ - 4 cells, so a narrow terminal wraps the footer
  // instead of cutting it.
  auto footer = theme::FooterStyle().Render(ui::JoinPieces(hints, "  ", width_ - 4));
  auto view = ui::JoinVertical(ui::Left, {box, "", footer});
  // The view is only placed and clipped once both terminal dimensions are known; clipping to
  // height_ keeps the centred view from running past the bottom row.
  if (width_ <= 0 || height_ <= 0) return view;
  return clipLines(ui::Place(width_, height_, ui::Center, ui::Center, view), height_);
}

}  // namespace zelvik::screens::serviceform
