// The chat screen's side panel: a 30-column column to the right of the conversation with
// the animated brand block, the clock and date, two waves, the provider and model, the
// answer status, the tool switches, the battery charge and the working folder.
//
// The panel owns its animation clocks: the chat screen starts them with Init, hands every
// message to Update (which takes the panel's own and ignores the rest) and asks for
// StartPulse when an answer begins streaming. The working folder and the battery are read
// by a background command every 60 seconds, never while drawing.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/runtime/cmd.h"
#include "ui/runtime/msg.h"
#include "ui/widgets/spring.h"

namespace zelvik::screens::chat {

// The panel's timers and the result of its background read.
struct sysInfoTickMsg {};
struct brandTickMsg {};
struct panelTickMsg {};
struct sysInfoMsg {
  std::string cwd;
  std::string battery;
};

// What the chat screen tells the panel to draw, besides the panel's own state.
struct PanelStatus {
  std::string providerName;
  std::string modelName;
  bool streaming = false;
  std::string saveStatus;
  bool toolsEnabled = false;
  bool autoApprove = false;
  double lastDurSeconds = 0;             // the last answer's duration
  int lastChars = 0;                     // and its length in characters
  std::vector<std::string> deniedTools;  // refused for this chat
};

// The background colours the brand block cycles through, two frames each.
inline constexpr std::string_view brandBgColors[] = {"#120c1f", "#1a1030", "#231542", "#1b1133", "#120c1f"};
// The widest a wave is drawn.
inline constexpr int waveSamples = 48;

class SidePanel {
 public:
  // Brand lines and the Unicode choice from the environment. The working folder and the
  // battery stay empty until the first read (Init starts it).
  SidePanel();

  // Starts the read of the system information and the three timers.
  ui::Cmd Init();
  // Handles the panel's own messages; others are ignored (empty command).
  ui::Cmd Update(const ui::Msg& msg, bool streaming);
  // The 50-ms pulse timer, when it is not already running (call when a stream starts).
  ui::Cmd StartPulse();

  // One pulse step toward the current target (streaming) or toward rest.
  void Tick(bool streaming);
  // One animation frame: `frame` + 1, `wavePhase` + 0.2.
  void BrandTick();
  // The background command reading the working folder and the battery.
  ui::Cmd RefreshSysInfo() const;
  void ApplySysInfo(const sysInfoMsg& info);

  std::string Render(int width, int height, const PanelStatus& status) const;
  std::string renderPulseBar(int width) const;
  std::string renderWave(int width, double shift) const;

  // Where the current time comes from (tests pin it) and how the battery is read.
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
  std::function<std::optional<int>()> readBattery;

  double PulseValue() const { return pulseVal_; }
  double PulseTarget() const { return pulseTgt_; }
  int Frame() const { return frame_; }
  bool UnicodeUI() const { return unicodeUI_; }
  const std::string& Battery() const { return battery_; }
  const std::string& Cwd() const { return cwd_; }

 private:
  ui::Spring spring_;
  double pulseVal_ = 0, pulseVel_ = 0, pulseTgt_ = 1;
  bool unicodeUI_ = true;
  int frame_ = 0;
  double wavePhase_ = 0;
  std::string battery_;
  std::string cwd_;
  std::string brandTop_, brandMain_;
  bool pulseRunning_ = false;
};

// The two brand lines from ZELVIK_BRAND: {top, main}.
std::pair<std::string, std::string> resolveBrand();
// False when ZELVIK_ASCII_UI is "1": draw ASCII symbols only.
bool preferUnicodeUI();
// "15 Dec 2026, Tue" for a local time.
std::string ruDate(std::chrono::system_clock::time_point t);
// The last element of the working folder; empty when it cannot be read.
std::string cwdBasename();
// The battery text for a charge ("[### ] 75%"), empty for none.
std::string batteryLevel(std::optional<int> percent);

}  // namespace zelvik::screens::chat
