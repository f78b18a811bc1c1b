// Drawing and animating the chat side panel.
#include "screens/chat/sidepanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <system_error>
#include <vector>

#include "core/text.h"
#include "core/timestamp.h"
#include "platform/battery.h"
#include "platform/folders.h"
#include "ui/style/sanitize.h"
#include "ui/style/style.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::chat {
namespace {

// The pulse ticks every 50 ms, but only while a reply streams. The brand animation and the system
// information run on their own loops.
constexpr auto kPulseEvery = std::chrono::milliseconds(50);
constexpr auto kBrandEvery = std::chrono::milliseconds(400);
constexpr auto kSysInfoEvery = std::chrono::seconds(60);

struct LocalTime {
  int year, month, day, weekday, hour, minute, second;  // month 1..12, weekday 0 = Sunday
};

LocalTime ToLocal(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // The local time is the instant plus the offset returned for it. Days are split off with floor,
  // so instants before the epoch still land on the right day.
  const auto local = t + seconds(LocalUTCOffsetSeconds(time_point_cast<nanoseconds>(t)));
  const auto days = floor<std::chrono::days>(local);
  const year_month_day date{days};
  const hh_mm_ss<seconds> clock{floor<seconds>(local - days)};
  return {static_cast<int>(date.year()),
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())),
          static_cast<int>(weekday{days}.c_encoding()),
          static_cast<int>(clock.hours().count()),
          static_cast<int>(clock.minutes().count()),
          static_cast<int>(clock.seconds().count())};
}

std::string Format(const char* format, auto... args) { return text::Sprintf(format, args...); }

// Outside text shown in w cells: controls removed, then the first w − 3 characters and
// "..." when longer.
std::string Cut(std::string_view s, int w) {
  std::string clean = ui::SanitizeForDisplay(s);
  // Newlines and tabs become spaces so the text stays on one row.
  for (auto& c : clean)
    if (c == '\n' || c == '\t') c = ' ';
  if (static_cast<int>(text::CodePointCount(clean)) <= w) return clean;
  // For w = 10, a 12-character name keeps its first 7 characters plus "...". Below w = 3, only
  // "..." remains.
  return text::CutCodePoints(clean, static_cast<std::size_t>(std::max(w - 3, 0))) + "...";
}

ui::Style Fg(std::string_view colour) { return ui::Style().Foreground(ui::Color(colour)); }

}  // namespace

// The variable is trimmed and lowercased. Two values select the pair whose top line is empty,
// which Render then leaves out; any other value, or none, selects the other pair.
std::pair<std::string, std::string> resolveBrand() {
  const std::string brand = text::ToLower(text::TrimSpace(platform::GetEnv("ZELVIK_BRAND")));
  if (brand == "korwen" || brand == "classic") return {"", "CLI by KORWEN"};
  return {"CLI", "korwen x quorvex"};
}

// Unicode glyphs are used unless the variable is exactly "1".
bool preferUnicodeUI() { return text::ToLower(platform::GetEnv("ZELVIK_ASCII_UI")) != "1"; }

std::string ruDate(std::chrono::system_clock::time_point t) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const LocalTime local = ToLocal(t);
  // The result is a two-digit day, the month and weekday abbreviations from the tables, and the
  // four-digit year.
  return Format("%02d %s %d, %s", local.day, kMonths[local.month - 1], local.year, kDays[local.weekday]);
}

std::string cwdBasename() {
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  if (ec) return "";
  const auto name = cwd.filename();
  // A root folder has an empty name, so its full path is shown instead. A failure gives "", which
  // hides the line in Render.
  return name.empty() ? cwd.string() : name.string();
}

std::string batteryLevel(std::optional<int> percent) {
  if (!percent) return "";
  const int v = *percent;
  // Above 90 the gauge shows four marks, above 70 three, above 50 two, above 30 one, and at 30 or
  // below "!". For example, 75 gives "[### ] 75%".
  const char* gauge = v > 90 ? "[####]" : v > 70 ? "[### ]" : v > 50 ? "[##  ]" : v > 30 ? "[#   ]" : "[!   ]";
  return Format("%s %d%%", gauge, v);
}

SidePanel::SidePanel() : spring_(0.05, 4.0, 0.4), unicodeUI_(preferUnicodeUI()) {
  std::tie(brandTop_, brandMain_) = resolveBrand();
}

// The pulse is marked as running because its tick starts here. The system information is fetched
// at once, and the three tick loops begin.
ui::Cmd SidePanel::Init() {
  pulseRunning_ = true;
  return ui::Batch(RefreshSysInfo(), ui::Cmd::Tick(kSysInfoEvery, [](auto) { return ui::Msg(sysInfoTickMsg{}); }),
                   ui::Cmd::Tick(kBrandEvery, [](auto) { return ui::Msg(brandTickMsg{}); }),
                   ui::Cmd::Tick(kPulseEvery, [](auto) { return ui::Msg(panelTickMsg{}); }));
}

ui::Cmd SidePanel::StartPulse() {
  // This guard keeps a second tick chain from starting, which would double the pulse rate.
  if (pulseRunning_) return {};
  pulseRunning_ = true;
  return ui::Cmd::Tick(kPulseEvery, [](auto) { return ui::Msg(panelTickMsg{}); });
}

ui::Cmd SidePanel::Update(const ui::Msg& msg, bool streaming) {
  if (msg.Is<panelTickMsg>()) {
    Tick(streaming);
    // Once streaming stops, the chain ends at its next tick, and StartPulse must restart it.
    if (!streaming) {
      pulseRunning_ = false;
      return {};
    }
    // Each handled tick schedules the next one, which keeps the chain going.
    return ui::Cmd::Tick(kPulseEvery, [](auto) { return ui::Msg(panelTickMsg{}); });
  }
  if (msg.Is<brandTickMsg>()) {
    BrandTick();
    return ui::Cmd::Tick(kBrandEvery, [](auto) { return ui::Msg(brandTickMsg{}); });
  }
  if (msg.Is<sysInfoTickMsg>()) {
    return ui::Batch(RefreshSysInfo(), ui::Cmd::Tick(kSysInfoEvery, [](auto) { return ui::Msg(sysInfoTickMsg{}); }));
  }
  if (const auto* info = msg.As<sysInfoMsg>()) ApplySysInfo(*info);
  return {};
}

// While streaming, the value springs toward pulseTgt_. Within 0.08 of it the target flips between
// 0 and 1, so the value swings back and forth; otherwise it settles toward 0.
void SidePanel::Tick(bool streaming) {
  const double target = streaming ? pulseTgt_ : 0.0;
  std::tie(pulseVal_, pulseVel_) = spring_.Update(pulseVal_, pulseVel_, target);
  if (streaming && std::abs(pulseVal_ - pulseTgt_) < 0.08) pulseTgt_ = pulseTgt_ >= 0.5 ? 0.0 : 1.0;
}

void SidePanel::BrandTick() {
  ++frame_;
  wavePhase_ += 0.2;
}

ui::Cmd SidePanel::RefreshSysInfo() const {
  // readBattery can replace the platform reading. Both the battery read and the folder lookup run
  // inside the command, and ApplySysInfo stores the result.
  auto battery = readBattery ? readBattery : [] { return platform::BatteryPercent(); };
  return [battery]() { return sysInfoMsg{cwdBasename(), batteryLevel(battery())}; };
}

void SidePanel::ApplySysInfo(const sysInfoMsg& info) {
  cwd_ = info.cwd;
  battery_ = info.battery;
}

std::string SidePanel::renderPulseBar(int width) const {
  if (width < 1) return "";
  std::string bar(static_cast<std::size_t>(width), '-');
  // The star moves one cell per brand tick and wraps at the width. With width 10 and frame 23, it
  // sits in cell 3.
  bar[static_cast<std::size_t>(frame_ % width)] = '*';
  return bar;
}

std::string SidePanel::renderWave(int width, double shift) const {
  if (width < 1) return "";
  static constexpr const char* kBlocks[] = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
  static constexpr char kAscii[] = {' ', '.', ':', '-', '=', '+', '*'};
  const int n = std::min(width, waveSamples);
  std::string wave;
  for (int i = 0; i < n; ++i) {
    const double a = shift + wavePhase_ + 0.35 * i;
    // Two sines are mixed and clamped to 0..0.999, so 8·level indexes the eight blocks and 7·level
    // the seven ASCII characters without running past either table.
    const double level = std::clamp(0.5 + 0.5 * (std::sin(a) + 0.25 * std::sin(1.5 * a + 0.7)), 0.0, 0.999);
    if (unicodeUI_) {
      wave += kBlocks[static_cast<int>(8 * level)];
    } else if (n > 4 && i == frame_ % n) {
      wave += 'o';
    } else {
      wave += kAscii[static_cast<int>(7 * level)];
    }
  }
  return wave;
}

std::string SidePanel::Render(int width, int height, const PanelStatus& s) const {
  const int w = std::max(width - 2, 10);
  // The brand background cycles through five colours, changing every second brand tick.
  const ui::Color brandBg(brandBgColors[(frame_ / 2) % 5]);
  auto brandLine = [&](std::string_view colour, bool bold, std::string_view text) {
    return Fg(colour).Bold(bold).Background(brandBg).Width(w).Align(ui::Center).Padding(0, 1).Render(text);
  };

  std::vector<std::string> lines;
  if (!brandTop_.empty()) lines.push_back(brandLine("#C9A7FF", true, brandTop_));
  lines.push_back(brandLine("#DCCEFF", true, brandMain_));
  lines.push_back(brandLine("#A78BFA", false, renderPulseBar(w - 2)));
  lines.emplace_back();

  const auto current = now();  // one reading, so the clock and the date agree at midnight
  const LocalTime local = ToLocal(current);
  lines.push_back(
      Fg(theme::ColTextPrimary()).Bold().Render(Format("%02d:%02d:%02d", local.hour, local.minute, local.second)));
  lines.push_back(Fg("#7C5CD6").Render(ruDate(current)));
  lines.emplace_back();

  lines.push_back(Fg("#C9A7FF").Bold().Render(renderWave(w, 0)));
  // The second wave is shifted by pi, so it runs in opposite phase to the first.
  lines.push_back(Fg("#7C5CD6").Render(renderWave(w, std::numbers::pi)));
  lines.emplace_back();

  // The symbol counts toward the width: a name cut to the full width would push the line
  // past the panel's edge and break it in two.
  lines.push_back(Fg("#7C5CD6").Render(Cut((unicodeUI_ ? "◈ " : "* ") + s.providerName, w)));
  lines.push_back(Fg("#DCCEFF").Bold().Render(Cut(s.modelName, w)));
  lines.emplace_back();

  if (s.streaming) {
    static constexpr const char* kPulse[] = {".", "o", "o", "O", "0", "0", "O"};
    // The pulse value is rounded from 6 times its value to pick one of seven glyphs. The clamp
    // covers spring overshoot outside 0..1.
    const char* p = kPulse[std::clamp(static_cast<int>(std::floor(0.5 + 6 * pulseVal_)), 0, 6)];
    lines.push_back(Fg("#C9A7FF").Bold().Render(std::string(p) + " generating " + p));
  } else if (!s.saveStatus.empty()) {
    lines.push_back(theme::TextSuccess().Render(Cut(s.saveStatus, w)));
  } else {
    const std::string dot = unicodeUI_ ? "●" : "*";
    std::string status = dot + " ready";
    if (s.lastDurSeconds > 0 && s.lastChars > 0)
      status = Format("%s %.1fs ~%dtok", dot.c_str(), s.lastDurSeconds, s.lastChars / 4);
    lines.push_back(Fg("#7C5CD6").Render(Cut(status, w)));
  }
  lines.emplace_back();

  if (s.toolsEnabled) {
    lines.push_back(
        Fg("#A78BFA").Render(std::string(unicodeUI_ ? "[✓]" : "[v]") + " tools" + (s.autoApprove ? " AUTO" : "")));
  } else {
    lines.push_back(Fg("#7C5CD6").Render(std::string(unicodeUI_ ? "[✗]" : "[x]") + " tools"));
  }
  if (!s.deniedTools.empty()) {
    std::string names;
    // Each name is sanitized before joining, and the whole line is then cut to the panel width.
    for (const auto& name : s.deniedTools) names += (names.empty() ? "" : ", ") + ui::SanitizeForDisplay(name);
    lines.push_back(theme::TextError().Render(Cut("denied: " + names, w)));
  }
  if (!battery_.empty()) {
    lines.emplace_back();
    lines.push_back(Fg("#7C5CD6").Render("bat ") + Fg("#DCCEFF").Render(battery_));
  }
  if (!cwd_.empty()) lines.push_back(Fg("#7C5CD6").Render(Cut((unicodeUI_ ? "⌂ " : "cwd ") + cwd_, w)));

  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += '\n';
    joined += lines[i];
  }
  // The height limit cuts lines beyond `height`, so the panel is never taller than its slot.
  return ui::Style()
      .Background(ui::Color(theme::ColBgSurface()))
      .Width(width)
      .Height(height)
      .MaxHeight(height)
      .Padding(0, 1)
      .Render(joined);
}

}  // namespace zelvik::screens::chat
