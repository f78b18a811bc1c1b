// The colour palettes of the interface and the colours of the palette in force.
//
// Screens read the active colours and the shared styles (styles.h) every time they draw,
// so switching the palette recolours the next frame without rebuilding any screen. The
// active palette is one immutable snapshot swapped atomically; a reader on any thread sees
// either the old or the new palette as a whole.
#pragma once

#include <string_view>
#include <vector>

namespace zelvik::theme {

// One named palette; every colour is "#RRGGBB".
struct ThemePalette {
  std::string_view Name;
  std::string_view BgBase;         // base background of full-screen areas
  std::string_view BgSurface;      // cards, top bar, side panel
  std::string_view BgElevate;      // raised elements (input boxes)
  std::string_view Border;         // ordinary border
  std::string_view BorderFocused;  // border of a focused element
  std::string_view TextPrimary;
  std::string_view TextSecondary;
  std::string_view TextMuted;    // hints, labels
  std::string_view TextInverse;  // text on a coloured badge
  std::string_view Cyan;         // the main accent (not always cyan)
  std::string_view CyanDim;
  std::string_view CyanBright;
  std::string_view Violet;  // the second accent
  std::string_view VioletDim;
  std::string_view Success;
  std::string_view Warning;
  std::string_view Error;
  std::string_view Info;
};

inline constexpr ThemePalette ThemeDark{"Dark",    "#0F0A17", "#151024", "#1E1730", "#302748", "#B48CFF", "#EDE7FF",
                                        "#9E92B8", "#6B6085", "#110A1C", "#A78BFA", "#6D56B3", "#C9A7FF", "#8F6BEE",
                                        "#5A439C", "#4ADE80", "#FACC15", "#F87171", "#B48CFF"};
inline constexpr ThemePalette ThemeDracula{"Dracula", "#1E1F29", "#282A36", "#373844", "#44475A", "#BD93F9", "#F8F8F2",
                                           "#BFBFBF", "#6272A4", "#1E1F29", "#8BE9FD", "#4EA8C8", "#A8EFFF", "#BD93F9",
                                           "#8660CC", "#50FA7B", "#F1FA8C", "#FF5555", "#BD93F9"};
inline constexpr ThemePalette ThemeNord{"Nord",    "#242933", "#2E3440", "#3B4252", "#4C566A", "#88C0D0", "#ECEFF4",
                                        "#D8DEE9", "#7B8898", "#2E3440", "#88C0D0", "#5E8FA0", "#A8D8E8", "#B48EAD",
                                        "#7D6185", "#A3BE8C", "#EBCB8B", "#BF616A", "#81A1C1"};
inline constexpr ThemePalette ThemeNeon{"Neon",    "#030B04", "#071A08", "#0D2410", "#124A14", "#00FF41", "#D4FFD4",
                                        "#88CC88", "#3D7A3D", "#030B04", "#00FF41", "#009926", "#39FF14", "#00E676",
                                        "#007A40", "#69FF47", "#FFE000", "#FF3131", "#00FF41"};
inline constexpr ThemePalette ThemeAmoled{"Amoled",  "#000000", "#0A0A0A", "#141414", "#2A2A2A", "#FF79C6", "#FFFFFF",
                                          "#CCCCCC", "#666666", "#000000", "#FF79C6", "#B84D8E", "#FF92D0", "#D46ECC",
                                          "#8B3D87", "#50FA7B", "#F1FA8C", "#FF5555", "#FF79C6"};

// All palettes, in the order the settings screen lists them: Dark, Dracula, Nord, Neon, Amoled.
const std::vector<ThemePalette>& Themes();

// Makes the palette named exactly `name` (case matters) active and rebuilds the shared
// styles. An unknown name changes nothing.
void SetTheme(std::string_view name);

// The name of the palette last applied ("Dark" at start).
std::string_view ActiveName();

// The active palette as a whole.
const ThemePalette& ActivePalette();

// The active colours, one per palette role.
std::string_view ColBgBase();
std::string_view ColBgSurface();
std::string_view ColBgElevate();
std::string_view ColBorder();
std::string_view ColBorderFocused();
std::string_view ColTextPrimary();
std::string_view ColTextSecondary();
std::string_view ColTextMuted();
std::string_view ColTextInverse();
std::string_view ColCyan();
std::string_view ColCyanDim();
std::string_view ColCyanBright();
std::string_view ColViolet();
std::string_view ColVioletDim();
std::string_view ColSuccess();
std::string_view ColWarning();
std::string_view ColError();
std::string_view ColInfo();

// Layout constants in terminal cells.
inline constexpr int TopbarHeight = 1;
inline constexpr int FooterHeight = 1;
inline constexpr int InputHeight = 3;
inline constexpr int MinWidth = 80;
inline constexpr int ContextWidth = 30;

}  // namespace zelvik::theme
