// Palette switching and the shared styles built from the active palette.
#include <gtest/gtest.h>

#include "ui/runtime/headless.h"
#include "ui/style/width.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

namespace zelvik::theme {
namespace {

class ThemeTest : public ::testing::Test {
 protected:
  // TrueColor is needed so the tests can find the palette colours as RGB triples in the output.
  void SetUp() override {
    ui::SetColorProfile(ui::ColorProfile::TrueColor);
    SetTheme("Dark");
  }
  // The theme is process-wide state, so Dark is restored for the next test.
  void TearDown() override { SetTheme("Dark"); }
};

TEST_F(ThemeTest, PalettesInSettingsOrder) {
  std::vector<std::string_view> names;
  for (const auto& p : Themes()) names.push_back(p.Name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"Dark", "Dracula", "Nord", "Neon", "Amoled"}));
  // Every palette has to supply each of these roles as a parseable colour.
  for (const auto& p : Themes())
    for (auto c : {p.BgBase, p.Border, p.Cyan, p.Info, p.TextInverse}) EXPECT_TRUE(ui::Color(c).Set()) << p.Name;
}

TEST_F(ThemeTest, UnknownOrEmptyNameKeepsThePaletteInForce) {
  // Names are matched exactly, so the lower-case spellings are rejected along with the unknown and
  // empty names.
  for (auto name : {"dark", "Solarized", "", "nord"}) {
    SetTheme(name);
    EXPECT_EQ(ActiveName(), "Dark") << name;
    EXPECT_EQ(ColCyan(), "#A78BFA");
  }
}

TEST_F(ThemeTest, SwitchingChangesColoursAndStyles) {
  SetTheme("Nord");
  EXPECT_EQ(ActiveName(), "Nord");
  EXPECT_EQ(ColCyan(), "#88C0D0");
  // The key hint style is bold in the palette's cyan, and "#88C0D0" gives 136;192;208.
  EXPECT_EQ(KeyHintStyle().Render("k"), "\x1b[1;38;2;136;192;208mk\x1b[0m");
  // A focused card uses a border colour of its own, distinct from both the cyan and the unfocused
  // card.
  EXPECT_EQ(CardFocusedStyle().GetBorderForeground().Hex(), "#5E8FA0");
  EXPECT_EQ(CardStyle().GetBorderForeground().Hex(), "#4C566A");
  EXPECT_EQ(InputFocusedStyle().GetBorderForeground().Hex(), "#88C0D0");
  // Focus changes only the input's border; its background is the same in both styles.
  EXPECT_EQ(InputFocusedStyle().GetBackground(), InputStyle().GetBackground());
  SetTheme("Amoled");
  EXPECT_EQ(ColBgBase(), "#000000");
  EXPECT_EQ(SpinnerStyle().GetForeground().Hex(), "#FF79C6");
}

TEST_F(ThemeTest, BadgesUseColoursOfTheMomentTheyAreDrawn) {
  // The badge was rendered under Dark, and that string keeps Dark's colours after the switch.
  std::string before = BadgeError("E");
  SetTheme("Dracula");
  std::string after = BadgeError("E");
  EXPECT_NE(before.find("48;2;248;113;113"), std::string::npos);  // Dark error
  EXPECT_NE(after.find("48;2;255;85;85"), std::string::npos);     // Dracula error
  EXPECT_NE(after.find("38;2;30;31;41"), std::string::npos);      // Dracula inverse text
  // With escapes removed, the badge is its text padded by one space on each side.
  EXPECT_EQ(ui::StripAnsi(after), " E ");
  // Selecting the palette already in force changes nothing, so the badge comes out identical.
  SetTheme("Dracula");
  EXPECT_EQ(BadgeError("E"), after);
}

// A screen that draws with the shared styles and switches the theme on a key: the next
// frame after the switch is in the new colours, with no screen rebuilt.
TEST_F(ThemeTest, SwitchingRecoloursTheNextFrame) {
  struct Screen : ui::Model {
    ui::Cmd Init() override { return {}; }
    ui::Cmd Update(const ui::Msg& msg) override {
      // The theme is switched inside Update; View builds its styles anew on each call, so the next
      // frame picks up the change.
      if (auto* k = msg.As<ui::KeyMsg>(); k && k->name == "n") SetTheme("Neon");
      return {};
    }
    std::string View() const override { return KeyHintStyle().Render("Enter") + FooterStyle().Render("send"); }
  } screen;
  ui::Headless h(screen);
  h.Start();
  std::string before = h.View();
  EXPECT_NE(before.find("38;2;167;139;250"), std::string::npos);  // Dark accent #A78BFA
  h.Key("n");
  std::string after = h.View();
  EXPECT_NE(after.find("38;2;0;255;65"), std::string::npos);   // Neon accent #00FF41
  EXPECT_NE(after.find("38;2;61;122;61"), std::string::npos);  // Neon muted #3D7A3D
  // The spaces come from the styles' padding, not from the text that was rendered.
  EXPECT_EQ(h.Plain(), "Enter  send  ");
}

TEST_F(ThemeTest, StylesAreSafeToReadWhileSwitching) {
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      // A length of 7 means a complete "#RRGGBB" was read while palettes were changing.
      auto hex = CardFocusedStyle().GetBorderForeground().Hex();
      ASSERT_EQ(hex.size(), 7u);
    }
  });
  // This cycles through the five palettes 400 times each while the reader runs.
  for (int i = 0; i < 2000; ++i) SetTheme(Themes()[static_cast<std::size_t>(i) % Themes().size()].Name);
  stop = true;
  reader.join();
}

}  // namespace
}  // namespace zelvik::theme
