// Colours given as #RRGGBB texts and their reduction to what the terminal can show.
// The colour profile is process-wide: detected once from the environment at start and
// settable explicitly (tests pin it so rendered output does not depend on the machine).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace zelvik::ui {

enum class ColorProfile { TrueColor, ANSI256, ANSI16, NoColor };

// An optional 24-bit colour. Built from "#RRGGBB" (either letter case); any other text,
// including the empty one, means "no colour".
class Color {
 public:
  Color() = default;
  Color(std::string_view hex);  // NOLINT(google-explicit-constructor): colours are written as texts
  Color(const char* hex) : Color(std::string_view(hex)) {}         // NOLINT
  Color(const std::string& hex) : Color(std::string_view(hex)) {}  // NOLINT

  bool Set() const { return set_; }
  std::uint8_t R() const { return r_; }
  std::uint8_t G() const { return g_; }
  std::uint8_t B() const { return b_; }
  // "#RRGGBB" in upper case, or "" when unset.
  std::string Hex() const;

  // SGR parameters selecting this colour as foreground or background under `profile`
  // ("38;2;r;g;b", "38;5;n", "91", ...); empty when unset or the profile has no colour.
  std::string SgrParams(bool background, ColorProfile profile) const;

  friend bool operator==(const Color&, const Color&) = default;

 private:
  bool set_ = false;
  std::uint8_t r_ = 0, g_ = 0, b_ = 0;
};

// Linear blend of two colours in RGB space; t is clamped to 0..1.
Color Blend(const Color& a, const Color& b, double t);

// The profile all styles render with.
ColorProfile CurrentColorProfile();
void SetColorProfile(ColorProfile profile);

// The profile an environment implies: NO_COLOR (any non-empty value) gives NoColor;
// COLORTERM truecolor/24bit gives TrueColor; TERM containing "256color" gives ANSI256;
// TERM "dumb" gives NoColor; any other TERM gives ANSI16.
ColorProfile DetectColorProfile(const std::map<std::string, std::string>& env);
// The same, reading the process environment.
ColorProfile DetectColorProfileFromEnvironment();

// Index 0..255 of the xterm palette colour nearest to `c` (cube or grey ramp), and index
// 0..15 of the nearest basic colour.
int NearestANSI256(const Color& c);
int NearestANSI16(const Color& c);

}  // namespace zelvik::ui
