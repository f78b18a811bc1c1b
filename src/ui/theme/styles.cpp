// The shared styles of the interface, rebuilt from each palette.
#include "ui/theme/styles.h"

#include "ui/theme/active.h"

namespace zelvik::theme {
namespace detail {

// Called once for each palette when the snapshots are built, so a style never changes after that.
SharedStyles ReloadStyles(const ThemePalette& p) {
  using ui::Style;
  SharedStyles s;
  s.TextPrimary = Style().Foreground(p.TextPrimary);
  s.TextSecondary = Style().Foreground(p.TextSecondary);
  s.TextMuted = Style().Foreground(p.TextMuted);
  s.TextCyan = Style().Foreground(p.Cyan);
  s.TextViolet = Style().Foreground(p.Violet);
  s.TextSuccess = Style().Foreground(p.Success);
  s.TextWarning = Style().Foreground(p.Warning);
  s.TextError = Style().Foreground(p.Error);
  // The same colour as TextPrimary, with bold added.
  s.TextBold = Style().Foreground(p.TextPrimary).Bold();
  s.LogoStyle = Style().Foreground(p.Cyan).Bold();
  s.TaglineStyle = Style().Foreground(p.TextSecondary).Italic();
  s.CardStyle = Style().Background(p.BgSurface).Border(ui::RoundedBorder()).BorderForeground(p.Border).Padding(1, 2);
  // Must follow CardStyle: it takes the card's background, border and padding and then sets its
  // own border colour.
  s.CardFocusedStyle = s.CardStyle.BorderForeground(p.CyanDim);
  s.TopbarStyle = Style().Foreground(p.TextSecondary).Background(p.BgSurface).Padding(0, 2);
  s.TopbarProviderStyle = Style().Foreground(p.Cyan).Background(p.BgSurface).Bold().Padding(0, 1);
  s.PanelBrandStyle = Style().Foreground(p.Cyan).Background(p.BgSurface).Bold();
  s.PanelLabelStyle = Style().Foreground(p.TextMuted).Background(p.BgSurface);
  s.PanelValueStyle = Style().Foreground(p.TextPrimary).Background(p.BgSurface).Bold();
  s.PanelHintStyle = Style().Foreground(p.TextMuted).Background(p.BgSurface);
  s.PanelKeyStyle = Style().Foreground(p.Cyan).Background(p.BgSurface).Bold();
  s.FooterStyle = Style().Foreground(p.TextMuted).Padding(0, 2);
  s.KeyHintStyle = Style().Foreground(p.Cyan).Bold();
  s.InputStyle = Style()
                     .Foreground(p.TextPrimary)
                     .Background(p.BgElevate)
                     .Border(ui::RoundedBorder())
                     .BorderForeground(p.Border)
                     .Padding(0, 1);
  // Built from InputStyle in the same way, so the two styles differ only in border colour.
  s.InputFocusedStyle = s.InputStyle.BorderForeground(p.Cyan);
  // Carries no colours; Badge adds the foreground and background when it renders.
  s.BadgeStyle = Style().Bold().Padding(0, 1);
  s.SpinnerStyle = Style().Foreground(p.Cyan);
  return s;
}

}  // namespace detail

// Each accessor returns a reference into the current snapshot. The reference stays valid after a
// switch, but it still points to the old palette's style.
#define ZELVIK_SHARED_STYLE(Name) \
  const ui::Style& Name() { return detail::Active().styles.Name; }
ZELVIK_SHARED_STYLE(TextPrimary)
ZELVIK_SHARED_STYLE(TextSecondary)
ZELVIK_SHARED_STYLE(TextMuted)
ZELVIK_SHARED_STYLE(TextCyan)
ZELVIK_SHARED_STYLE(TextViolet)
ZELVIK_SHARED_STYLE(TextSuccess)
ZELVIK_SHARED_STYLE(TextWarning)
ZELVIK_SHARED_STYLE(TextError)
ZELVIK_SHARED_STYLE(TextBold)
ZELVIK_SHARED_STYLE(LogoStyle)
ZELVIK_SHARED_STYLE(TaglineStyle)
ZELVIK_SHARED_STYLE(CardStyle)
ZELVIK_SHARED_STYLE(CardFocusedStyle)
ZELVIK_SHARED_STYLE(TopbarStyle)
ZELVIK_SHARED_STYLE(TopbarProviderStyle)
ZELVIK_SHARED_STYLE(PanelBrandStyle)
ZELVIK_SHARED_STYLE(PanelLabelStyle)
ZELVIK_SHARED_STYLE(PanelValueStyle)
ZELVIK_SHARED_STYLE(PanelHintStyle)
ZELVIK_SHARED_STYLE(PanelKeyStyle)
ZELVIK_SHARED_STYLE(FooterStyle)
ZELVIK_SHARED_STYLE(KeyHintStyle)
ZELVIK_SHARED_STYLE(InputStyle)
ZELVIK_SHARED_STYLE(InputFocusedStyle)
ZELVIK_SHARED_STYLE(BadgeStyle)
ZELVIK_SHARED_STYLE(SpinnerStyle)
#undef ZELVIK_SHARED_STYLE

namespace {
// One snapshot for both colours, so a badge drawn during a switch is never half one palette.
std::string Badge(std::string_view text, std::string_view ThemePalette::*background) {
  // Active is read only once here, so both colours and the badge style come from the same
  // snapshot.
  const auto& active = detail::Active();
  // The text always uses TextInverse; the member pointer chooses which palette colour fills the
  // background.
  return active.styles.BadgeStyle.Foreground(active.palette.TextInverse)
      .Background(active.palette.*background)
      .Render(text);
}
}  // namespace

// Each badge passes a pointer to a palette member, and Badge reads that member from the snapshot.
std::string BadgeViolet(std::string_view text) { return Badge(text, &ThemePalette::Violet); }
std::string BadgeError(std::string_view text) { return Badge(text, &ThemePalette::Error); }
std::string BadgeWarning(std::string_view text) { return Badge(text, &ThemePalette::Warning); }

}  // namespace zelvik::theme
