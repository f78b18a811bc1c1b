/*
 * Runs the provider checks in one background command and draws their outcome. startRun cancels any
 * earlier run, gives the new one the next run number, and batches a spinner tick with a command
 * that calls the probe and shortens each failure's text. Update accepts a checksCompleteMsg only
 * when its run number is the latest, so a superseded run's answer is dropped. Spinner ticks are
 * passed on only while running, r starts a new run and Esc cancels and goes back. View shows the
 * spinner while running and otherwise a bordered box of results sized to the terminal.
 */
#include "screens/doctor/doctor.h"

#include <algorithm>

#include "core/text.h"
#include "screens/msgs.h"
#include "ui/style/border.h"
#include "ui/style/layout.h"
#include "ui/style/sanitize.h"
#include "ui/style/width.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::doctor {

namespace {

// Limit in bytes of the cleaned text, not in cells; the ellipsis added after the cut is not
// counted in it.
constexpr std::size_t errorBytes = 60;
// Names are padded to at least this many cells so that latencies and errors start in one column.
constexpr int nameField = 24;

// Pads with spaces up to `width` display cells, measured with StringWidth rather than bytes; a
// string already that wide or wider comes back unchanged and is not cut. Example: a 3-cell name
// with width 24 gets 21 spaces.
std::string padCells(const std::string& s, int width) {
  int w = ui::StringWidth(s);
  return w >= width ? s : s + std::string(static_cast<std::size_t>(width - w), ' ');
}

}  // namespace

std::string shortError(std::string_view text) {
  auto out = ui::SanitizeForDisplay(text);
  // Newlines and tabs become spaces so the error stays on its result's single row.
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\t', ' ');
  // Exactly 60 bytes is returned as is; anything longer is cut to at most 60 bytes on a character
  // boundary and gets "…", which is itself 3 bytes in UTF-8.
  if (out.size() <= errorBytes) return out;
  return std::string(text::CutBytesOnBoundary(out, errorBytes)) + "…";
}

Model::Model(Probe probe, std::string version, int width, int height, int back)
    : probe_(std::move(probe)),
      version_(std::move(version)),
      spinner_(ui::spinners::Dot()),
      width_(width),
      height_(height),
      back_(back) {}

Model::~Model() {
  // Nobody waits for the results once the screen is gone.
  cancelRun_();
}

// The first run starts as soon as the screen does.
ui::Cmd Model::Init() { return startRun(); }

ui::Cmd Model::startRun() {
  // A run still going is superseded: its checks are cancelled and its answer dropped.
  cancelRun_();
  // Each run gets its own cancelable context; its cancel function is kept so the destructor, Esc
  // or the next run can stop it.
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancelRun_ = cancel;
  state_ = stateRunning;
  results_.clear();
  // The number travels in the command and comes back in checksCompleteMsg; Update compares it with
  // run_.
  unsigned run = ++run_;
  // Init-capture: clang before 16 cannot capture a structured binding by name.
  auto check = ui::Cmd([probe = probe_, ctx = ctx, run]() -> ui::Msg {
    // With no probe the run completes with no results, which resultsBox draws as the "no
    // providers" line.
    auto results = probe ? probe(ctx) : std::vector<checkResult>{};
    for (auto& r : results) {
      // Only failures are shortened; a successful result's errMsg is left as it came.
      if (!r.ok) r.errMsg = shortError(r.errMsg);
    }
    return checksCompleteMsg{std::move(results), run};
  });
  // The tick is batched with the check so the spinner moves while the probe runs.
  return ui::Batch(spinner_.Tick(), std::move(check));
}

ui::Cmd Model::Update(const ui::Msg& msg) {
  if (auto* done = msg.As<checksCompleteMsg>()) {
    // An answer from a run that "r" or leaving superseded is ignored and cannot overwrite newer
    // state.
    if (done->run != run_) return {};
    state_ = stateDone;
    results_ = done->results;
    return {};
  }
  if (msg.Is<ui::SpinnerTickMsg>()) {
    // Once done, no command is returned for the tick, so the spinner stops; each startRun issues a
    // fresh Tick.
    if (state_ != stateRunning) return {};
    return spinner_.Update(msg);
  }
  if (auto* size = msg.As<ui::WindowSizeMsg>()) {
    width_ = size->width;
    height_ = size->height;
    return {};
  }
  if (auto* key = msg.As<ui::KeyMsg>()) {
    // Allowed mid-run too: startRun cancels the run still going.
    if (key->name == "r") return startRun();
    if (key->name == "esc") {
      cancelRun_();
      return NavigateTo(back_);
    }
  }
  return {};
}

std::string Model::resultsBox() const {
  auto box = ui::Style().Border(ui::RoundedBorder()).BorderForeground(theme::ColBorder()).Padding(1, 3);
  if (results_.empty()) return theme::TextMuted().Render("(нет провайдеров для проверки)");
  // Border and padding take 8 cells, the mark and its spaces 3, the name field (or a
  // longer name) and its spaces 26: the error text gets what is left of the width.
  int room = width_ > 0 ? width_ - 8 - 3 - 2 : 200;
  // Title, footer, empty lines and the box's frame take 9 lines; more results than fit
  // end in a line that says how many are left out.
  int rows = static_cast<int>(results_.size());
  // Example: height 20 fits 20 - 9 = 11 rows; with 15 results rows becomes 10 and the eleventh
  // line reads "… ещё 5". A very small height still shows one result.
  if (height_ > 0 && rows > height_ - 9) rows = std::max(1, height_ - 10);
  std::vector<std::string> lines;
  for (int i = 0; i < rows; ++i) {
    const auto& r = results_[static_cast<std::size_t>(i)];
    std::string badge = r.isCustom ? " " + theme::BadgeViolet("custom") : "";
    // The name is cut to room - 8 cells (at least 8), then padded to the name field. Example:
    // width 80 gives room 67 and names up to 59 cells.
    std::string name =
        padCells(ui::TruncateCells(ui::SanitizeForDisplay(r.name), std::max(8, room - 8), "…"), nameField);
    // Cells left for the error: room minus the padded name, minus 9 more for a custom badge, at
    // least 4. Example: width 80, a 24-cell name, not custom: 67 - 24 = 43.
    int left = std::max(4, room - ui::StringWidth(name) - (r.isCustom ? 9 : 0));
    std::string line = r.ok ? theme::TextSuccess().Render("✓") + "  " + theme::TextPrimary().Render(name) + "  " +
                                  theme::TextMuted().Render(std::to_string(r.latency.count()) + "ms")
                            : theme::TextError().Render("✗") + "  " + theme::TextSecondary().Render(name) + "  " +
                                  theme::TextError().Render(ui::TruncateCells(r.errMsg, left, "…"));
    lines.push_back(line + badge);
  }
  if (rows < static_cast<int>(results_.size())) {
    lines.push_back(theme::TextMuted().Render(text::Sprintf("… ещё %d", static_cast<int>(results_.size()) - rows)));
  }
  return box.Render(ui::JoinVertical(ui::Left, lines));
}

std::string Model::View() const {
  const auto& key = theme::KeyHintStyle();
  std::string body = state_ == stateRunning ? theme::SpinnerStyle().Render(spinner_.View()) + " " +
                                                  theme::TextSecondary().Render("Проверяю провайдеров…")
                                            : resultsBox();
  auto footer = theme::FooterStyle().Render(key.Render("r") + " повторить · " + key.Render("Esc") + " назад");
  auto view = ui::JoinVertical(ui::Center,
                               {theme::TextBold().Render("Диагностика — zelvik " + version_), "", body, "", footer});
  // Before any size is known the view is returned unplaced.
  if (width_ <= 0) return view;
  return ui::Place(width_, height_, ui::Center, ui::Center, view);
}

}  // namespace zelvik::screens::doctor
