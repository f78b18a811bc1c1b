// The API key screen driven through the headless driver: the length check, pastes from the
// terminal and from the clipboard tools, validation, the masked view and the way back.
#include "screens/apikey/apikey.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/text.h"
#include "screens/msgs.h"
#include "support/emitted.h"
#include "support/temp_home.h"
#include "ui/style/color.h"
#include "ui/style/layout.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::apikey {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zelvik::testing::LastEmitted;

struct Screen {
  explicit Screen(int back = 0) : model("nvidia", "NVIDIA NIM", 120, 40, back) { h.Start(); }
  Model model;
  ui::Headless h{model};
};

TEST(APIKey, LengthIsCheckedOnTheTrimmedKey) {
  Screen s;
  s.h.Type("  abcdefg  ");
  s.h.Key("enter");
  EXPECT_EQ(s.model.Err(), "Ключ слишком короткий — минимум 8 символов");
  EXPECT_THAT(s.h.Plain(), HasSubstr("✗ Ключ слишком короткий — минимум 8 символов"));
  EXPECT_FALSE(LastEmitted<KeySavedMsg>(s.h));
  s.h.Key("backspace");
  s.h.Key("backspace");
  s.h.Type("h ");
  s.h.Key("enter");
  auto saved = LastEmitted<KeySavedMsg>(s.h);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->ProviderID, "nvidia");
  EXPECT_EQ(saved->Key, "abcdefgh");
  EXPECT_EQ(s.model.Err(), "");
}

TEST(APIKey, TheKeyIsShownMasked) {
  Screen s;
  EXPECT_THAT(s.h.Plain(), HasSubstr("API ключ — NVIDIA NIM"));
  EXPECT_THAT(s.h.Plain(), HasSubstr("Enter сохранить  Ctrl+V вставить  Esc назад"));
  // Where the key goes is said as it is: the vault, and no keyring promised beforehand.
  EXPECT_THAT(s.h.Plain(), HasSubstr("Ключ сохраняется в зашифрованном хранилище zelvik."));
  EXPECT_THAT(s.h.Plain(), Not(HasSubstr("связке")));
  EXPECT_THAT(s.h.Plain(), Not(HasSubstr("Credential Manager")));
  s.h.Type("nvapi-secret-value");
  auto plain = s.h.Plain();
  EXPECT_THAT(plain, Not(HasSubstr("secret")));
  EXPECT_THAT(plain, HasSubstr("> ******************"));
  EXPECT_THAT(s.h.View(), Not(HasSubstr("secret")));
}

// The placeholder shows how this service's keys begin, or names no service at all.
TEST(APIKey, ThePlaceholderFollowsTheServicesKeyHint) {
  for (auto [hint, shown] : {std::pair{"nvapi-", "> nvapi-..."}, {"gsk_", "> gsk_..."}, {"", "> API-ключ"}}) {
    Screen s;
    s.model.SetKeyHint(hint);
    EXPECT_THAT(s.h.Plain(), HasSubstr(shown)) << hint;
    for (const char* other : {"sk-...", "gsk_...", "nvapi-..."}) {
      if (std::string(shown).find(other) == std::string::npos) {
        EXPECT_THAT(s.h.Plain(), Not(HasSubstr(other))) << hint;
      }
    }
  }
}

TEST(APIKey, TerminalPastesAreCleaned) {
  Screen s;
  s.h.Type("ab");
  s.h.Key("enter");  // too short: an error to keep or clear
  s.h.Paste(" \n\t \n");
  EXPECT_EQ(s.model.Value(), "ab");
  EXPECT_THAT(s.model.Err(), HasSubstr("слишком короткий"));
  s.h.Paste("cd\nef\tgh\r\n");
  EXPECT_EQ(s.model.Value(), "abcdefgh");
  EXPECT_EQ(s.model.Err(), "");
  EXPECT_EQ(cleanPaste("\x01 key\x7f-1 \n"), "key\x7f-1");
}

TEST(APIKey, ClipboardPasteThroughTheDesktopTool) {
  zelvik::testing::TempHome home;
  auto bin = home.root() / "bin";
  std::filesystem::create_directories(bin);
  auto clipFile = home.root() / "clip.txt";
  {
    std::ofstream script(bin / "xclip");
    script << "#!/bin/sh\nexec /bin/cat '" << clipFile.string() << "'\n";
  }
  std::filesystem::permissions(bin / "xclip", std::filesystem::perms::owner_all);
  home.env().Set("PATH", bin.string());
  { std::ofstream(clipFile) << "  sk-from-clip\n"; }
  Screen s;
  s.h.Type("x");
  s.h.Key("ctrl+v");
  s.h.RunTasks();
  EXPECT_EQ(s.model.Value(), "xsk-from-clip");

  // Nothing useful on the clipboard, or no tool at all: nothing happens.
  { std::ofstream(clipFile) << " \n"; }
  ui::KeyMsg shifted;
  shifted.name = "ctrl+shift+v";
  s.h.Send(shifted);
  s.h.RunTasks();
  EXPECT_EQ(s.model.Value(), "xsk-from-clip");
  home.env().Set("PATH", (home.root() / "none").string());
  s.h.Key("ctrl+v");
  s.h.RunTasks();
  EXPECT_EQ(s.model.Value(), "xsk-from-clip");
}

TEST(APIKey, ValidatorDecides) {
  Screen s;
  std::vector<std::string> seen;
  std::string reason(300, 'e');
  s.model.SetValidator([&](const Context&, const std::string& key) -> Error {
    seen.push_back(key);
    return key == "good-key-1" ? Error() : Error::New(reason);
  });
  s.h.Type("bad-key-1");
  s.h.Key("enter");
  EXPECT_TRUE(s.model.Validating());
  EXPECT_THAT(s.h.Plain(), HasSubstr("◈ Проверяю ключ..."));
  EXPECT_THAT(s.h.Plain(), HasSubstr("Ctrl+C выход"));
  auto pending = s.h.TakePending();
  s.h.Type("zzz");  // dropped while validating
  s.h.Key("esc");
  for (auto& cmd : pending) s.h.Send(cmd.RunTask());
  EXPECT_FALSE(LastEmitted<NavMsg>(s.h));
  EXPECT_EQ(s.model.Value(), "bad-key-1");
  EXPECT_EQ(s.model.Err(), "Ключ недействителен: " + std::string(120, 'e') + "…");
  EXPECT_FALSE(LastEmitted<KeySavedMsg>(s.h));

  for (int i = 0; i < 9; ++i) s.h.Key("backspace");
  s.h.Type("good-key-1");
  s.h.Key("enter");
  auto saved = LastEmitted<KeySavedMsg>(s.h);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Key, "good-key-1");
  EXPECT_EQ(seen, (std::vector<std::string>{"bad-key-1", "good-key-1"}));
}

TEST(APIKey, StoreFailureStaysWithTheError) {
  Screen s;
  s.h.Type("a-long-key");
  s.h.Send(KeyStoreFailedMsg{"nvidia", Error::New("vault: disk full")});
  EXPECT_THAT(s.h.Plain(), HasSubstr("✗ vault: disk full"));
  EXPECT_EQ(s.model.Value(), "a-long-key");
}

TEST(APIKey, LongErrorsWrapWithinTheBoxWidth) {
  Screen s;
  std::string reason;
  for (int i = 0; i < 30; ++i) reason += "disk full ";
  s.h.Send(KeyStoreFailedMsg{"nvidia", Error::New("vault: " + reason + "\x1b]0;t\x07")});
  int widest = 0, parts = 0;
  const std::string plain = s.h.Plain();  // the lines point into it
  for (auto line : ui::Lines(plain)) {
    auto trimmed = text::TrimSpace(line);
    if (trimmed.find("disk") == std::string_view::npos && trimmed.find("full") == std::string_view::npos) continue;
    widest = std::max(widest, ui::Width(trimmed));
    for (auto at = trimmed.find("disk"); at != std::string_view::npos; at = trimmed.find("disk", at + 1)) {
      ++parts;
    }
  }
  EXPECT_LE(widest, 88) << s.h.Plain();  // the box at 120 columns
  EXPECT_GT(widest, 60);
  EXPECT_EQ(parts, 30) << "nothing of the text is lost";
  EXPECT_THAT(s.h.View(), Not(HasSubstr("\x1b]0;")));
}

TEST(APIKey, ThePlaceholderIsDimmed) {
  const auto was = ui::CurrentColorProfile();
  ui::SetColorProfile(ui::ColorProfile::TrueColor);
  Screen s;
  s.model.SetKeyHint("nvapi-");
  // The first character carries the cursor; the rest is in the muted colour.
  EXPECT_THAT(s.h.View(), HasSubstr(theme::TextMuted().Render("vapi-...")));
  s.h.Type("k");
  EXPECT_THAT(s.h.Plain(), Not(HasSubstr("nvapi")));
  ui::SetColorProfile(was);
}

TEST(APIKey, WidthFollowsTheTerminal) {
  struct Case {
    int width, input;
  } cases[] = {{0, 56}, {-3, 56}, {200, 80}, {40, 30}, {60, 44}};
  for (auto c : cases) EXPECT_EQ(InputWidth(c.width), c.input) << c.width;
  Screen s;
  s.h.Resize(200, 40);
  EXPECT_EQ(s.model.Width(), 80);
  auto plain = s.h.Plain();
  int boxWidth = 0;
  for (auto line : ui::Lines(plain)) {
    if (line.find("╭") != std::string_view::npos) boxWidth = ui::Width(text::TrimSpace(line));
  }
  EXPECT_EQ(boxWidth, 88);  // 86 inside the border
  s.h.Resize(40, 20);
  EXPECT_EQ(s.model.Width(), 30);
}

// At 80×24 a long refusal stays below the box and the footer on the screen.
TEST(APIKey, FitsEightyByTwentyFour) {
  Model model("nvidia", "NVIDIA NIM", 80, 24, 0);
  ui::Headless h(model);
  h.Start();
  std::string reason;
  for (int i = 0; i < 20; ++i) reason += "denied ";
  h.Send(keyValidateResultMsg{"nvapi-123456789", Error::New(reason)});
  const std::string view = h.View();
  EXPECT_LE(ui::Height(view), 24);
  EXPECT_LE(ui::Width(view), 80);
  EXPECT_THAT(h.Plain(), HasSubstr("✗ Ключ недействителен: denied"));
  EXPECT_THAT(h.Plain(), HasSubstr("Esc назад"));
}

TEST(APIKey, EscGoesBackAndCtrlCQuits) {
  for (int back : {0, int(ScreenSettings), int(ScreenWelcome)}) {
    Screen s(back);
    s.h.Key("esc");
    EXPECT_EQ(LastEmitted<NavMsg>(s.h)->Screen, back == 0 ? ScreenServicePicker : back);
  }
  Screen s;
  s.h.Key("ctrl+c");
  s.h.RunTasks();
  EXPECT_TRUE(s.h.Quitted());
}

}  // namespace
}  // namespace zelvik::screens::apikey
