// Widgets driven with key messages: editing, limits, echo, scrolling, wrapping, blinking,
// spinners, progress bars and the spring.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/runtime/headless.h"
#include "ui/style/layout.h"
#include "ui/style/width.h"
#include "ui/widgets/progress.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/spring.h"
#include "ui/widgets/textarea.h"
#include "ui/widgets/textinput.h"
#include "ui/widgets/viewport.h"

namespace zelvik::ui {
namespace {

using namespace std::chrono_literals;

void Keys(TextInput& in, std::initializer_list<std::string_view> names) {
  // Each name is sent as one key message, and commands returned by the input are dropped.
  for (auto n : names) in.Update(MakeKey(n));
}
void Type(TextInput& in, std::string_view text) {
  // Text is split into code points, and each is sent as a key named by that character, so a
  // multibyte "ö" arrives as a single key.
  for (char32_t r : ToRunes(text)) in.Update(MakeKey(FromRunes(std::u32string(1, r))));
}

TEST(TextInput, EditsWithKeysAndPastes) {
  TextInput in;
  in.Focus();
  Type(in, "hello wörld");
  EXPECT_EQ(in.Value(), "hello wörld");
  // The position counts code points: 11, although "ö" takes two bytes.
  EXPECT_EQ(in.Position(), 11);
  // From 11, two lefts leave the cursor at 9, before "l", and backspace deletes the "r" at 8.
  Keys(in, {"left", "left", "backspace"});
  EXPECT_EQ(in.Value(), "hello wöld");
  // Delete at home removes "h"; ctrl+w at the end removes the word "wöld" and leaves the space
  // before it.
  Keys(in, {"home", "delete", "end", "ctrl+w"});
  EXPECT_EQ(in.Value(), "ello ");
  in.Update(MakePaste("line one\nline two"));
  EXPECT_EQ(in.Value(), "ello line one line two");  // one line: breaks become spaces
  // alt+b moves back to the start of "two", and ctrl+k deletes from there to the end.
  Keys(in, {"alt+b", "ctrl+k"});
  EXPECT_EQ(in.Value(), "ello line one line ");
  Keys(in, {"ctrl+a", "ctrl+u"});
  // ctrl+u at position 0 has nothing before the cursor to delete.
  EXPECT_EQ(in.Position(), 0);
  // Ctrl keys never insert text; a blurred input ignores keys.
  Keys(in, {"ctrl+c", "esc", "enter"});
  EXPECT_EQ(in.Value(), "ello line one line ");
  in.Blur();
  Type(in, "x");
  EXPECT_EQ(in.Value(), "ello line one line ");
}

TEST(TextInput, CharacterLimitCountsCodePoints) {
  TextInput in;
  in.charLimit = 5;
  in.Focus();
  Type(in, "Привет!");
  // The limit counts code points, so five two-byte Cyrillic letters fit and "т!" is dropped.
  EXPECT_EQ(in.Value(), "Приве");
  in.Update(MakePaste("more"));
  // A paste into a full input adds nothing.
  EXPECT_EQ(in.Value(), "Приве");
  // SetValue truncates to the limit as well.
  in.SetValue("abcdefgh");
  EXPECT_EQ(in.Value(), "abcde");
}

TEST(TextInput, PasswordEchoAndPlaceholder) {
  SetColorProfile(ColorProfile::NoColor);
  TextInput in;
  in.prompt = "";
  in.placeholder = "sk-...";
  in.echoMode = EchoMode::Password;
  in.cursor.SetMode(CursorMode::Hide);
  // The placeholder shows while the value is empty, even before focus.
  EXPECT_EQ(StripAnsi(in.View()), "sk-...");
  in.Focus();
  Type(in, "секрет");
  EXPECT_EQ(in.Value(), "секрет");
  // One "*" appears per code point, and the trailing space is the cursor's cell, which stays even
  // with the cursor hidden.
  EXPECT_EQ(StripAnsi(in.View()), "****** ");
}

TEST(TextInput, ScrollsHorizontallyToKeepTheCursorVisible) {
  SetColorProfile(ColorProfile::NoColor);
  TextInput in;
  in.prompt = "";
  in.width = 5;
  in.cursor.SetMode(CursorMode::Hide);
  in.Focus();
  Type(in, "abcdefgh");
  // The view is 5 cells wide, so after 8 characters it shows the last 4 plus the cursor cell.
  EXPECT_EQ(StripAnsi(in.View()), "efgh ");  // the cursor's cell at the end
  Keys(in, {"home"});
  EXPECT_EQ(StripAnsi(in.View()), "abcde");
  Keys(in, {"end", "backspace", "backspace", "backspace", "backspace"});
  // Once the text fits again, the view scrolls back to the start.
  EXPECT_EQ(StripAnsi(in.View()), "abcd ");
  in.SetValue("日本語日本語");
  EXPECT_EQ(StringWidth(StripAnsi(in.View())), 5);
  // Wide characters are 2 cells each, so only two fit beside the cursor cell: 2+2+1 = 5.
  EXPECT_EQ(StripAnsi(in.View()), "本語 ");
}

TEST(Cursor, BlinksWhileFocusedAndIgnoresStaleTicks) {
  struct Holder : Model {
    TextInput in;
    Cmd Init() override { return Batch(in.Focus(), Blink()); }
    Cmd Update(const Msg& m) override { return in.Update(m); }
    std::string View() const override { return in.cursor.Shown() ? "on" : "off"; }
  } model;
  Headless h(model);
  h.Start();
  // RunTasks runs the commands from Init, which focus the input and start blinking.
  h.RunTasks();
  EXPECT_EQ(h.View(), "on");
  // The blink interval is 530 ms, and each interval flips the cursor.
  h.Advance(530ms);
  EXPECT_EQ(h.View(), "off");
  h.Advance(530ms);
  EXPECT_EQ(h.View(), "on");
  // Typing restarts the cycle: the cursor stays solid a full interval from now.
  h.Advance(400ms);
  // This key comes at 1460 ms; the tick already scheduled for 1590 ms would hide the cursor, but
  // it is stale and ignored.
  h.Key("a");
  h.Advance(200ms);
  EXPECT_EQ(h.View(), "on");
  h.Advance(330ms);
  // At 1990 ms, which is 1460+530, the restarted cycle hides the cursor.
  EXPECT_EQ(h.View(), "off");
}

TEST(TextArea, WrapsEditsAndUsesTheConfiguredNewlineKey) {
  SetColorProfile(ColorProfile::NoColor);
  TextArea ta;
  ta.SetWidth(10);
  ta.SetHeight(3);
  // With newline insertion rebound to ctrl+j, enter no longer inserts a line break.
  ta.keys.insertNewline = {"ctrl+j"};
  ta.cursor.SetMode(CursorMode::Hide);
  ta.Focus();
  for (auto k : {"a", "b"}) ta.Update(MakeKey(k));
  ta.Update(MakeKey("enter"));  // not bound any more: nothing happens
  EXPECT_EQ(ta.Value(), "ab");
  ta.Update(MakeKey("ctrl+j"));
  // "\r\n" in a paste becomes one line break.
  ta.Update(MakePaste("the quick brown fox\r\nend"));
  EXPECT_EQ(ta.Value(), "ab\nthe quick brown fox\nend");
  EXPECT_EQ(ta.LineCount(), 3);
  // Four rows, three fit: the window follows the cursor; rows wrap at spaces and are
  // padded to the width.
  EXPECT_EQ(StripAnsi(ta.View()), "the quick \nbrown fox \nend       ");
  // Up moves by wrapped row and keeps the visual column: column 3 of "end" becomes column 3 of the
  // row "brown fox", which starts at 10, giving 13.
  ta.Update(MakeKey("up"));
  EXPECT_EQ(ta.Line(), 1);
  EXPECT_EQ(ta.Column(), 13);
  ta.Update(MakeKey("up"));
  ta.Update(MakeKey("up"));
  EXPECT_EQ(StripAnsi(ta.View()), "ab        \nthe quick \nbrown fox ");
  ta.Update(MakeKey("ctrl+end"));
  ta.Update(MakeKey("home"));
  // Backspace at the start of a line joins it to the line above.
  ta.Update(MakeKey("backspace"));
  EXPECT_EQ(ta.Value(), "ab\nthe quick brown foxend");
  ta.charLimit = ta.Length() + 1;
  // With room for one more character, only the "X" of the paste is inserted.
  ta.Update(MakePaste("XYZ"));
  EXPECT_EQ(ta.Value(), "ab\nthe quick brown foxXend");
}

TEST(Viewport, ScrollsByLinePageAndHalfPageAndKnowsTheBottom) {
  // Ten cells wide and four rows tall; with 20 lines the largest offset is 20-4 = 16.
  Viewport vp(10, 4);
  std::string content;
  for (int i = 0; i < 20; ++i) content += (i ? "\n" : "") + std::string("line ") + std::to_string(i);
  vp.SetContent(content);
  EXPECT_TRUE(vp.AtTop());
  EXPECT_FALSE(vp.AtBottom());
  struct Step {
    const char* key;
    int y;
  } steps[] = {{"j", 1},       {"down", 2}, {"k", 1},  {"pgdown", 5}, {" ", 9},      {"f", 13}, {"d", 15},
               {"pgdown", 16}, {"u", 14},   {"b", 10}, {"pgup", 6},   {"ctrl+u", 4}, {"up", 3}};
  for (const auto& s : steps) {
    vp.Update(MakeKey(s.key));
    EXPECT_EQ(vp.YOffset(), s.y) << s.key;
  }
  // One wheel step scrolls 3 lines, from 3 to 6.
  vp.Update(MouseMsg{MouseAction::WheelDown});
  EXPECT_EQ(vp.YOffset(), 6);
  vp.GotoBottom();
  EXPECT_TRUE(vp.AtBottom());
  // Each line is padded to the width of 10.
  EXPECT_EQ(vp.View(), "line 16   \nline 17   \nline 18   \nline 19   ");
  // Content that shrinks below the position pulls the view back.
  vp.SetContent("a\nb");
  EXPECT_EQ(vp.YOffset(), 0);
  // Rows past the content are blank and padded, so the view stays 4 rows tall.
  EXPECT_EQ(vp.View(), "a         \nb         \n          \n          ");
  // Content that fits entirely counts as being at the bottom.
  EXPECT_TRUE(vp.AtBottom());
}

TEST(Viewport, CutsWideLinesAndScrollsSideways) {
  Viewport vp(6, 2);
  vp.SetContent("\x1b[1mabcdefghij\x1b[0m\n日本語日本語");
  // The escapes are kept in the output; they are stripped here only to compare the text. 日本語 is
  // exactly 6 cells.
  EXPECT_EQ(StripAnsi(vp.View()), "abcdef\n日本語");
  vp.Update(MakeKey("right"));
  EXPECT_EQ(vp.XOffset(), 0);  // sideways scrolling is off by default
  vp.horizontalStep = 3;
  vp.Update(MakeKey("l"));
  // A step of 3 starts the view at cell 3, which is the right half of 本, shown as a space; the 本
  // at cells 8–9 is split at the right edge and padded the same way.
  EXPECT_EQ(StripAnsi(vp.View()), "defghi\n 語日 ");
}

// What drawing a long view costs is measured by bench_ui_frame (BM_LongViewportFrame).
TEST(Viewport, LongContentDrawsOnlyTheWindow) {
  Viewport vp(80, 30);
  std::vector<std::string> lines(200000, std::string(300, 'x'));
  // The last window of 30 rows begins at index 199970, and 199969 lies just above it.
  lines[199999 - 29] = "first of the last window";
  lines[199999 - 30] = "just above it";
  vp.SetLines(std::move(lines));
  vp.GotoBottom();
  std::string view = vp.View();
  EXPECT_EQ(Height(view), 30);
  EXPECT_NE(view.find("first of the last window"), std::string::npos);
  EXPECT_EQ(view.find("just above it"), std::string::npos);
  // Scrolling up a thousand times still yields a full window of 30 rows.
  for (int i = 0; i < 1000; ++i) vp.LineUp(1);
  EXPECT_EQ(Height(vp.View()), 30);
}

TEST(Spinner, AdvancesOnItsOwnTicksOnce) {
  struct Holder : Model {
    Spinner sp{SpinnerFrames{{"-", "\\", "|", "/"}, 100ms}};
    Cmd Init() override { return Batch(sp.Tick(), sp.Tick()); }  // started twice
    Cmd Update(const Msg& m) override { return sp.Update(m); }
    std::string View() const override { return sp.View(); }
  } model;
  Headless h(model);
  h.Start();
  h.RunTasks();
  // A single frame advanced, from "-" to "\\", so only one of the two starts keeps ticking.
  EXPECT_EQ(h.View(), "\\");  // the duplicate start was dropped
  EXPECT_EQ(h.PendingTicks(), 1u);
  h.Advance(300ms);
  // 300 ms at 100 ms per frame advances three frames: from index 1 to 4, which wraps to 0, "-".
  EXPECT_EQ(h.View(), "-");
  Spinner other;
  // A tick carrying another spinner's Id is ignored and returns no command.
  EXPECT_FALSE(other.Update(SpinnerTickMsg{model.sp.Id(), 0}));
}

TEST(Progress, GradientAndPercentage) {
  SetColorProfile(ColorProfile::TrueColor);
  Progress p = Progress::Gradient("#000000", "#0000FF");
  p.width = 15;
  // "  50%" takes 5 of the 15 cells, which leaves 10 for the bar, and half of that is 5 filled
  // cells.
  std::string bar = p.ViewAs(0.5);
  EXPECT_EQ(StripAnsi(bar), "█████░░░░░  50%");
  EXPECT_EQ(StringWidth(bar), 15);
  EXPECT_NE(bar.find("38;2;0;0;0m█"), std::string::npos);    // first cell: the start colour
  // Across 10 cells, cell i gets i/9 of the way; for the fifth cell that is 255*4/9 = 113.
  EXPECT_NE(bar.find("38;2;0;0;113m█"), std::string::npos);  // fifth cell of ten: 4/9 of the way
  p.showPercentage = false;
  p.width = 4;
  // Values above 1 and below 0 are clamped to a full and an empty bar.
  EXPECT_EQ(StripAnsi(p.ViewAs(1.5)), "████");
  EXPECT_EQ(StripAnsi(p.ViewAs(-1)), "░░░░");
}

// The spring's closed form agrees with a fine numerical integration of the same equation
// in all three damping regimes.
TEST(Spring, MatchesTheDampedOscillatorEquation) {
  // Zeta 0 is undamped, 0.4 under-damped, 1 critical and 2.5 over-damped.
  for (double zeta : {0.0, 0.4, 1.0, 2.5}) {
    const double omega = 4.0, dt = 0.05;
    Spring spring(dt, omega, zeta);
    double pos = 3.0, vel = -1.0, target = 1.0;
    // x is the displacement from the target, and v is the velocity of the reference solution.
    double x = pos - target, v = vel;
    for (int step = 0; step < 40; ++step) {
      std::tie(pos, vel) = spring.Update(pos, vel, target);
      for (int i = 0; i < 5000; ++i) {  // semi-implicit Euler with a tiny step
        // Each 0.05 s frame is split into steps of 0.00001 s.
        const double h = dt / 5000;
        v += (-2 * zeta * omega * v - omega * omega * x) * h;
        x += v * h;
      }
      ASSERT_NEAR(pos - target, x, 1e-3) << "zeta " << zeta << " step " << step;
      ASSERT_NEAR(vel, v, 1e-2) << "zeta " << zeta << " step " << step;
    }
  }
  // With an angular frequency of 0, the update leaves both position and velocity as they were.
  auto [p, v] = Spring(Spring::FPS(60), 0, 0.5).Update(5, 2, 0);
  EXPECT_EQ(p, 5);
  EXPECT_EQ(v, 2);
}

}  // namespace
}  // namespace zelvik::ui
