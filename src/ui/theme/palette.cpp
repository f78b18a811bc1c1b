// The palette list, theme switching and the active colours.
#include "ui/theme/palette.h"

#include <array>
#include <atomic>
#include <memory>

#include "ui/theme/active.h"

namespace zelvik::theme {
namespace detail {
namespace {

// One snapshot per palette, built once and kept for the whole run, so a reference handed
// out before a switch stays valid after it.
struct Snapshots {
  // Built in the order of Themes(), so index i here is palette i there; SetTheme depends on this.
  std::vector<std::unique_ptr<const ActiveTheme>> byIndex;
  // Always points into byIndex, so the object it points to is never freed while the program runs.
  std::atomic<const ActiveTheme*> active{nullptr};

  Snapshots() {
    for (const auto& p : Themes())
      byIndex.push_back(std::make_unique<const ActiveTheme>(ActiveTheme{p, ReloadStyles(p)}));
    // Dark is the first entry of Themes(), so it is the palette in force at start; front()
    // requires the list to be non-empty.
    active.store(byIndex.front().get());
  }
};

Snapshots& State() {
  // A function-local static, built on first use; C++ makes that first construction thread-safe.
  static Snapshots state;
  return state;
}

}  // namespace

// The acquire load pairs with the release store in SetTheme, so a reader sees the whole of the
// snapshot it gets.
const ActiveTheme& Active() { return *State().active.load(std::memory_order_acquire); }

}  // namespace detail

const std::vector<ThemePalette>& Themes() {
  static const std::vector<ThemePalette> all{ThemeDark, ThemeDracula, ThemeNord, ThemeNeon, ThemeAmoled};
  return all;
}

void SetTheme(std::string_view name) {
  auto& state = detail::State();
  const auto& all = Themes();
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The match is exact, and the first palette with that name wins. With no match, the loop ends
    // and the active snapshot is left as it was.
    if (all[i].Name == name) {
      // Switching only swaps a pointer, because every snapshot's styles were already built in the
      // Snapshots constructor.
      state.active.store(state.byIndex[i].get(), std::memory_order_release);
      return;
    }
  }
}

std::string_view ActiveName() { return detail::Active().palette.Name; }
const ThemePalette& ActivePalette() { return detail::Active().palette; }

// Defines a ColRole() accessor that reads the colour for that role from whichever snapshot is
// current at the call.
#define ZELVIK_ACTIVE_COLOR(Role) \
  std::string_view Col##Role() { return detail::Active().palette.Role; }
ZELVIK_ACTIVE_COLOR(BgBase)
ZELVIK_ACTIVE_COLOR(BgSurface)
ZELVIK_ACTIVE_COLOR(BgElevate)
ZELVIK_ACTIVE_COLOR(Border)
ZELVIK_ACTIVE_COLOR(BorderFocused)
ZELVIK_ACTIVE_COLOR(TextPrimary)
ZELVIK_ACTIVE_COLOR(TextSecondary)
ZELVIK_ACTIVE_COLOR(TextMuted)
ZELVIK_ACTIVE_COLOR(TextInverse)
ZELVIK_ACTIVE_COLOR(Cyan)
ZELVIK_ACTIVE_COLOR(CyanDim)
ZELVIK_ACTIVE_COLOR(CyanBright)
ZELVIK_ACTIVE_COLOR(Violet)
ZELVIK_ACTIVE_COLOR(VioletDim)
ZELVIK_ACTIVE_COLOR(Success)
ZELVIK_ACTIVE_COLOR(Warning)
ZELVIK_ACTIVE_COLOR(Error)
ZELVIK_ACTIVE_COLOR(Info)
#undef ZELVIK_ACTIVE_COLOR

}  // namespace zelvik::theme
