// Colour parsing, profile detection and nearest-colour reduction.
#include "ui/style/color.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zelvik::ui {
namespace {

// Gives the value 0..15 of one hex digit, or -1 for any other character; the constructor treats -1
// as a reason to leave the colour unset.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Plain ints rather than bytes, so the channel differences taken in Distance can be negative.
struct Rgb {
  int r, g, b;
};

// The xterm defaults for the sixteen basic colours.
constexpr std::array<Rgb, 16> kBasic = {{{0, 0, 0},
                                         {205, 0, 0},
                                         {0, 205, 0},
                                         {205, 205, 0},
                                         {0, 0, 238},
                                         {205, 0, 205},
                                         {0, 205, 205},
                                         {229, 229, 229},
                                         {127, 127, 127},
                                         {255, 0, 0},
                                         {0, 255, 0},
                                         {255, 255, 0},
                                         {92, 92, 255},
                                         {255, 0, 255},
                                         {0, 255, 255},
                                         {255, 255, 255}}};

// The six channel levels of the xterm 6×6×6 colour cube; a channel index i stands for
// kCubeLevels[i].
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

int Distance(Rgb a, Rgb b) {
  // Weighted so greens (to which the eye is most sensitive) count more.
  int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  // Only the order of two results matters to the callers; the largest value, 9 × 255², fits an int
  // easily.
  return 2 * dr * dr + 4 * dg * dg + 3 * db * db;
}

int NearestCubeLevel(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i)
    if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
  return best;
}

std::atomic<ColorProfile>& ProfileSlot() {
  // A function-local static, so detection runs once, on the first call that needs the profile, and
  // later SetColorProfile calls overwrite it.
  static std::atomic<ColorProfile> slot{DetectColorProfileFromEnvironment()};
  return slot;
}

}  // namespace

Color::Color(std::string_view hex) {
  // Anything other than '#' plus exactly six hex digits returns early with set_ false and all
  // channels 0.
  if (hex.size() != 7 || hex[0] != '#') return;
  int v[6];
  for (int i = 0; i < 6; ++i) {
    v[i] = HexDigit(hex[static_cast<std::size_t>(i) + 1]);
    if (v[i] < 0) return;
  }
  // The channels are written only after all six digits have been checked, so a bad text never
  // leaves a half-set colour; "#1a2B3c" gives 26, 43, 60.
  r_ = static_cast<std::uint8_t>(v[0] * 16 + v[1]);
  g_ = static_cast<std::uint8_t>(v[2] * 16 + v[3]);
  b_ = static_cast<std::uint8_t>(v[4] * 16 + v[5]);
  set_ = true;
}

std::string Color::Hex() const {
  if (!set_) return "";
  char buf[8];
  // Eight bytes hold '#', six digits and the terminating NUL.
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", r_, g_, b_);
  return buf;
}

std::string Color::SgrParams(bool background, ColorProfile profile) const {
  if (!set_) return "";
  switch (profile) {
    case ColorProfile::NoColor:
      return "";
    case ColorProfile::TrueColor:
      return (background ? "48;2;" : "38;2;") + std::to_string(r_) + ";" + std::to_string(g_) + ";" +
             std::to_string(b_);
    case ColorProfile::ANSI256:
      return (background ? "48;5;" : "38;5;") + std::to_string(NearestANSI256(*this));
    case ColorProfile::ANSI16: {
      int i = NearestANSI16(*this);
      // Basic indices 0..7 map to 30..37 (40..47 as background), the bright ones 8..15 to 90..97
      // (100..107); index 9 as foreground gives "91".
      int base = i < 8 ? (background ? 40 : 30) + i : (background ? 100 : 90) + (i - 8);
      return std::to_string(base);
    }
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

Color Blend(const Color& a, const Color& b, double t) {
  // An unset side gives the other side unchanged; when both are unset, the result is b, which is
  // unset.
  if (!a.Set()) return b;
  if (!b.Set()) return a;
  t = std::clamp(t, 0.0, 1.0);
  // Rounds each channel half away from zero: 0 and 255 at t = 0.5 give lround(127.5) = 128.
  auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", mix(a.R(), b.R()), mix(a.G(), b.G()), mix(a.B(), b.B()));
  return Color(std::string_view(buf, 7));
}

int NearestANSI256(const Color& c) {
  Rgb want{c.R(), c.G(), c.B()};
  // Two candidates are compared: the nearest cube colour and the nearest step of the grey ramp
  // 232..255 (levels 8, 18, ..., 238). For (128,128,128) the cube gives level 135, index 16 + 72 +
  // 12 + 2 = 102, while the grey step is 12 at level 128, distance 0, so the result is 244.
  int ri = NearestCubeLevel(want.r), gi = NearestCubeLevel(want.g), bi = NearestCubeLevel(want.b);
  Rgb cube{kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]};
  int cubeIndex = 16 + 36 * ri + 6 * gi + bi;
  int average = (want.r + want.g + want.b) / 3;
  // Adding 5 rounds to the nearest step of 10; the clamp keeps the step in 0..23 for very dark and
  // very light averages.
  int greyStep = std::clamp((average - 8 + 5) / 10, 0, 23);
  int greyLevel = 8 + 10 * greyStep;
  Rgb grey{greyLevel, greyLevel, greyLevel};
  // On equal distances the cube index wins.
  return Distance(want, grey) < Distance(want, cube) ? 232 + greyStep : cubeIndex;
}

int NearestANSI16(const Color& c) {
  Rgb want{c.R(), c.G(), c.B()};
  int best = 0;
  // Linear scan over the sixteen basic colours; a tie keeps the lower index.
  for (int i = 1; i < 16; ++i)
    if (Distance(want, kBasic[static_cast<std::size_t>(i)]) < Distance(want, kBasic[static_cast<std::size_t>(best)]))
      best = i;
  return best;
}

// Relaxed ordering is enough, because only the profile value itself is shared, with no other data
// tied to it.
ColorProfile CurrentColorProfile() { return ProfileSlot().load(std::memory_order_relaxed); }

void SetColorProfile(ColorProfile profile) { ProfileSlot().store(profile, std::memory_order_relaxed); }

ColorProfile DetectColorProfile(const std::map<std::string, std::string>& env) {
  auto get = [&env](const char* name) -> std::string {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
  // The checks run in a fixed order, so an earlier rule wins: NO_COLOR beats everything, and
  // COLORTERM=truecolor beats TERM=xterm-256color. An absent variable reads as empty.
  if (!get("NO_COLOR").empty()) return ColorProfile::NoColor;
  std::string colorterm = get("COLORTERM");
  if (colorterm == "truecolor" || colorterm == "24bit") return ColorProfile::TrueColor;
  std::string term = get("TERM");
  // "dumb" must match TERM exactly, while "256color" and "direct" need only appear somewhere in
  // it.
  if (term == "dumb") return ColorProfile::NoColor;
  if (term.find("256color") != std::string::npos) return ColorProfile::ANSI256;
  if (term.find("direct") != std::string::npos) return ColorProfile::TrueColor;
#ifdef _WIN32
  // Windows terminals with virtual-terminal processing take 24-bit colour.
  return ColorProfile::TrueColor;
#else
  return ColorProfile::ANSI16;
#endif
}

ColorProfile DetectColorProfileFromEnvironment() {
  std::map<std::string, std::string> env;
  for (const char* name : {"NO_COLOR", "COLORTERM", "TERM"})
    if (const char* v = std::getenv(name)) env[name] = v;
  return DetectColorProfile(env);
}

}  // namespace zelvik::ui
