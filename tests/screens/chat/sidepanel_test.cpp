// The chat side panel: its lines at a few sizes, the brand and ASCII switches, the status
// line, the battery, the animation steps and the timers that drive them.
#include "screens/chat/sidepanel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <time.h>

#include "support/temp_home.h"
#include "ui/runtime/headless.h"
#include "ui/style/color.h"
#include "ui/style/layout.h"
#include "ui/style/width.h"

namespace zelvik::screens::chat {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// 2026-12-15 14:05:09 UTC, a Tuesday.
const auto kNoon = std::chrono::system_clock::time_point(std::chrono::seconds(1797343509));

// Every test starts from true-colour output, with the brand and ASCII switches unset and the zone
// set to UTC. The clock and colour lines then come out the same on any machine, whatever the
// caller's environment holds.
class SidePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::SetColorProfile(ui::ColorProfile::TrueColor);
    env.Set("ZELVIK_BRAND", std::nullopt);
    env.Set("ZELVIK_ASCII_UI", std::nullopt);
    // tzset must follow the change to TZ so that later local-time conversions use UTC; the
    // "14:05:09" line in the first test depends on it.
    env.Set("TZ", "UTC");
    tzset();
  }
  void TearDown() override { tzset(); }

  // The pinned clock makes the time and date lines fixed, so whole lines can be compared.
  SidePanel Make() {
    SidePanel p;
    p.now = [] { return kNoon; };
    return p;
  }

  testing::ScopedEnv env;
};

// Strips colour codes, splits into rows and trims spaces on both sides, so tests compare text
// whatever the padding or centring.
std::vector<std::string> Lines(const std::string& block) {
  std::vector<std::string> out;
  const std::string plain = ui::StripAnsi(block);
  for (auto line : ui::Lines(plain)) {
    std::string s(line);
    // For an all-space row find_last_not_of gives npos, and npos + 1 wraps to 0, so the erase
    // empties the row.
    s.erase(s.find_last_not_of(' ') + 1);
    // The min keeps an empty row safe: find_first_not_of gives npos there, and the erase becomes
    // erase(0, 0).
    s.erase(0, std::min(s.find_first_not_of(' '), s.size()));
    out.push_back(s);
  }
  return out;
}

// Every size must give exactly the asked height, and every row exactly the asked width. This
// includes 12x6, where the content cannot fit and must be cut or padded rather than overflow.
TEST_F(SidePanelTest, DrawsEveryLineInOrderAtTheSizeAsked) {
  SidePanel p = Make();
  p.ApplySysInfo({"project", "[### ] 75%"});
  // The fifth field turns tools on and the sixth marks them as auto-approved, which shows as "[✓]
  // tools AUTO". Zero for the last two fields means no answer yet, hence "● ready".
  PanelStatus s{"Groq", "llama-3.3-70b", false, "", true, true, 0, 0};
  for (auto [width, height] : {std::pair{30, 30}, {30, 24}, {40, 12}, {12, 6}}) {
    SCOPED_TRACE(width);
    auto block = p.Render(width, height, s);
    EXPECT_EQ(ui::Height(block), height);
    for (auto line : ui::Lines(block)) EXPECT_EQ(ui::StringWidth(line), width);
  }
  auto lines = Lines(p.Render(30, 30, s));
  std::vector<std::string> want = {"CLI", "korwen x quorvex", "*-------------------------",
                                   "",    "14:05:09",         "15 Dec 2026, Tue"};
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), want);
  EXPECT_EQ(lines[6], "");
  // A 30-cell panel leaves 28 content cells, and each wave fills all of them.
  EXPECT_EQ(ui::StringWidth(lines[7]), 28) << "upper wave";
  EXPECT_EQ(ui::StringWidth(lines[8]), 28) << "lower wave";
  want = {"", "◈ Groq", "llama-3.3-70b", "", "● ready", "", "[✓] tools AUTO", "", "bat [### ] 75%", "⌂ project"};
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 9, lines.begin() + 19), want);
}

TEST_F(SidePanelTest, ClassicBrandHasOneLine) {
  // The trailing space and upper case still select the one-line brand, so the value is matched
  // loosely. Other values fall back to the two-line default.
  env.Set("ZELVIK_BRAND", "CLASSIC ");
  auto lines = Lines(Make().Render(30, 24, {}));
  EXPECT_EQ(lines[0], "CLI by KORWEN");
  // With no second brand row, row 1 is already the pulse bar.
  EXPECT_EQ(lines[1].substr(0, 1), "*") << "the pulse bar follows at once";
  env.Set("ZELVIK_BRAND", "korwen");
  EXPECT_EQ(resolveBrand(), (std::pair<std::string, std::string>{"", "CLI by KORWEN"}));
  env.Set("ZELVIK_BRAND", "other");
  EXPECT_EQ(resolveBrand(), (std::pair<std::string, std::string>{"CLI", "korwen x quorvex"}));
}

TEST_F(SidePanelTest, AsciiModeUsesOnlyAsciiAndMovesAnOAlongTheLowerWave) {
  env.Set("ZELVIK_ASCII_UI", "1");
  SidePanel p = Make();
  p.ApplySysInfo({"work", "[#   ] 40%"});
  // Three ticks put the frame at 3, so on a 28-sample wave the marker lands at index 3 mod 28 = 3.
  for (int i = 0; i < 3; ++i) p.BrandTick();
  const std::string plain = ui::StripAnsi(p.Render(30, 30, {"P", "m", false, "", true, false, 2.0, 40}));
  for (unsigned char c : plain) EXPECT_LT(c, 0x80) << plain;
  // With tools off (fifth field false), ASCII mode shows "[x]".
  auto lines = Lines(p.Render(30, 30, {"P", "m", false, "", false, false, 0, 0}));
  EXPECT_THAT(lines, ::testing::Contains("* P"));
  EXPECT_THAT(lines, ::testing::Contains("* ready"));
  EXPECT_THAT(lines, ::testing::Contains("[x] tools"));
  EXPECT_THAT(lines, ::testing::Contains("cwd work"));
  // The "o" sits at frame mod n of each wave (the sample under it may be a space, so
  // compare unpadded).
  const std::string wave = p.renderWave(28, 0);
  ASSERT_EQ(wave.size(), 28u);
  EXPECT_EQ(wave[3], 'o');
  EXPECT_EQ(std::count(wave.begin(), wave.end(), 'o'), 1);
  EXPECT_EQ(p.renderWave(4, 0).find('o'), std::string::npos) << "no marker on 4 samples or fewer";
}

TEST_F(SidePanelTest, StatusLineShowsStreamingSaveNoticeOrLastAnswer) {
  SidePanel p = Make();
  // Row 13 is the status line in the 30x30 layout: provider at 10, model at 11, blank at 12.
  auto statusOf = [&](const PanelStatus& s) { return Lines(p.Render(30, 30, s))[13]; };
  // Streaming wins over a pending notice. The notice wins over the last answer's figures.
  EXPECT_EQ(statusOf({"P", "m", true, "saved", true, false, 0, 0}), ". generating .");
  EXPECT_EQ(statusOf({"P", "m", false, "saved", true, false, 2.34, 400}), "saved");
  // The last field counts characters: 400 / 4 gives ~100tok, and 2.34 seconds shows with one
  // decimal as 2.3s.
  EXPECT_EQ(statusOf({"P", "m", false, "", true, false, 2.34, 400}), "● 2.3s ~100tok");
  EXPECT_EQ(statusOf({"P", "m", false, "", true, false, 2.34, 0}), "● ready");
  // The notice is cut to 25 characters plus "..." so that it fits the 28 cells.
  EXPECT_EQ(statusOf({"P", "m", false, "✗ Export error: a very long reason that goes on", true, false, 0, 0}),
            "✗ Export error: a very lo...");
}

TEST_F(SidePanelTest, LongAndHostileNamesAreCut) {
  SidePanel p = Make();
  const std::string name = "An Extremely Long Provider Name!";  // 32 characters
  // The model name carries a terminal-title OSC sequence and a screen-clearing CSI sequence. Both
  // must be dropped, leaving only the printable parts.
  auto lines = Lines(p.Render(30, 30, {name, "model\x1b]0;title\x07-x\x1b[2J", false, "", true, false, 0, 0}));
  // The symbol and the name share the 28 cells: 25 characters in all, then "...".
  EXPECT_THAT(lines, ::testing::Contains("◈ An Extremely Long Provi..."));
  EXPECT_THAT(lines, ::testing::Contains("model-x"));
  // An OSC 52 clipboard sequence must not reach the output, even in the raw rendered block.
  EXPECT_THAT(p.Render(30, 30, {"x", "y\x1b]52;c;QQ==\x07"}), Not(HasSubstr("]52")));
}

TEST_F(SidePanelTest, NoBatteryMeansNoBatteryLineAndNoGap) {
  SidePanel p = Make();
  // An empty battery text means no reading, so the whole line and its spacing go.
  p.ApplySysInfo({"dir", ""});
  auto lines = Lines(p.Render(30, 30, {"P", "m", false, "", true, false, 0, 0}));
  auto tools = std::find(lines.begin(), lines.end(), "[✓] tools");
  ASSERT_NE(tools, lines.end());
  EXPECT_EQ(*(tools + 1), "⌂ dir");

  struct Case {
    std::optional<int> percent;
    const char* text;
  } cases[] = {{std::nullopt, ""}, {100, "[####] 100%"}, {91, "[####] 91%"}, {90, "[### ] 90%"},
               {71, "[### ] 71%"}, {70, "[##  ] 70%"},   {51, "[##  ] 51%"}, {50, "[#   ] 50%"},
               {31, "[#   ] 31%"}, {30, "[!   ] 30%"},   {0, "[!   ] 0%"}};
  for (const auto& c : cases) EXPECT_EQ(batteryLevel(c.percent), c.text);
}

TEST_F(SidePanelTest, BrandColoursRepeatEveryTenFrames) {
  SidePanel p = Make();
  auto brandRow = [&] {
    const std::string block = p.Render(30, 30, {});
    // Row 0 is taken raw, with its colour codes, so colour changes can be compared.
    return std::string(ui::Lines(block)[0]);
  };
  std::vector<std::string> rows;
  for (int f = 0; f < 14; ++f) {
    rows.push_back(brandRow());
    p.BrandTick();
  }
  // Each colour holds for two frames and the cycle repeats after ten, so frame 13 matches frame 3.
  EXPECT_EQ(rows[0], rows[1]) << "a colour lasts two frames";
  EXPECT_NE(rows[1], rows[2]);
  // The sequence is a 24-bit background colour, which the true-colour profile from SetUp makes
  // possible.
  EXPECT_THAT(rows[2], HasSubstr("48;2;26;16;48")) << "#1a1030";
  EXPECT_EQ(rows[0], rows[10]);
  EXPECT_EQ(rows[3], rows[13]);
  // After 14 ticks the star sits at 14 mod 5 = 4, the last of five cells.
  EXPECT_EQ(p.renderPulseBar(5), "----*") << "frame 14 mod 5";
  EXPECT_EQ(p.renderPulseBar(0), "");
}

// While streaming, the value climbs toward its target and the target flips to 0 once the top is
// reached. Once streaming stops, the value decays to rest and the target stays put.
TEST_F(SidePanelTest, PulseSwingsWhileStreamingAndSettlesAfter) {
  SidePanel p = Make();
  double highest = 0;
  bool flipped = false;
  for (int i = 0; i < 200; ++i) {
    p.Tick(true);
    highest = std::max(highest, p.PulseValue());
    if (p.PulseTarget() == 0) flipped = true;
  }
  EXPECT_GT(highest, 0.9);
  EXPECT_TRUE(flipped);
  // 400 idle ticks are enough for the value to settle within 0.01 of zero.
  for (int i = 0; i < 400; ++i) p.Tick(false);
  EXPECT_NEAR(p.PulseValue(), 0, 0.01);
  const double target = p.PulseTarget();
  p.Tick(false);
  EXPECT_EQ(p.PulseTarget(), target) << "no flipping at rest";
}

// The panel inside a minimal screen, the way the chat screen embeds it.
struct Host : ui::Model {
  SidePanel panel;
  bool streaming = false;
  ui::Cmd Init() override { return panel.Init(); }
  // The streaming flag is handed in on each message so the panel can decide whether its pulse
  // timer keeps running.
  ui::Cmd Update(const ui::Msg& msg) override { return panel.Update(msg, streaming); }
  std::string View() const override { return panel.Render(30, 30, {"P", "m", streaming}); }
};

TEST_F(SidePanelTest, TimersDriveFramesPulseAndBackgroundReads) {
  Host host;
  host.panel.now = [] { return kNoon; };
  int reads = 0;
  // Each read returns one less than the last (80, 79, ...) and counts itself, so the test can see
  // how many background reads ran.
  host.panel.readBattery = [&reads]() -> std::optional<int> { return 80 - reads++; };
  ui::Headless h(host);
  h.Start();
  // Running the Init tasks does the first battery and working-directory reads.
  h.RunTasks();
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(host.panel.Battery(), "[### ] 80%");
  EXPECT_FALSE(host.panel.Cwd().empty());
  EXPECT_THAT(h.Plain(), HasSubstr("bat [### ] 80%"));

  h.Advance(std::chrono::milliseconds(2000));
  // Five frames in 2000 ms, and 150 more in 60 s, fit a frame timer of 400 ms.
  EXPECT_EQ(host.panel.Frame(), 5);
  EXPECT_EQ(host.panel.PulseValue(), 0) << "not streaming: the first pulse tick stops the timer";

  host.streaming = true;
  // The empty message does nothing for the panel, but it makes Update see the new streaming flag.
  h.Send(ui::Msg());  // nothing for the panel
  // StartPulse gives a command only while no pulse timer is running; the second call is empty
  // because this one is still out.
  auto start = host.panel.StartPulse();
  EXPECT_FALSE(start.Empty());
  EXPECT_TRUE(host.panel.StartPulse().Empty()) << "one pulse timer at a time";
  h.Send(panelTickMsg{});
  EXPECT_GT(host.panel.PulseValue(), 0);

  // Within this minute exactly one more battery read runs, and the frame count keeps rising at the
  // same rate.
  h.Advance(std::chrono::seconds(60));
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(host.panel.Battery(), "[### ] 79%");
  EXPECT_EQ(host.panel.Frame(), 5 + 150);
}

}  // namespace
}  // namespace zelvik::screens::chat
