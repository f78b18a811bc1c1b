// The settings screen driven through the headless driver: the four tabs, cursor and
// scrolling rules, key actions against an in-memory credential store, custom services in
// a temporary services file, the Dust sign-in state and the theme switch.
#include "screens/settings/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/keyring.h"
#include "contract/registry.h"
#include "screens/msgs.h"
#include "store/prefs/prefs.h"
#include "store/secrets/secrets.h"
#include "store/services/config.h"
#include "support/emitted.h"
#include "support/stub_provider.h"
#include "support/temp_home.h"
#include "ui/style/color.h"
#include "ui/style/layout.h"
#include "ui/theme/palette.h"

namespace zelvik::screens::settings {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zelvik::testing::LastEmitted;

// A StubProvider whose RequiresKey comes from the constructor. ValidateKey records every key it
// receives and accepts only "good-key", answering anything else with a 401 error.
class KeyedStub : public zelvik::testing::StubProvider {
 public:
  KeyedStub(std::string id, std::string name, bool needsKey)
      : StubProvider(std::move(id), std::move(name)), needsKey_(needsKey) {}
  bool RequiresKey() const override { return needsKey_; }
  Error ValidateKey(const Context&, const std::string& key) override {
    validated.push_back(key);
    return key == "good-key" ? Error() : Error::New("401 Unauthorized");
  }
  std::vector<std::string> validated;

 private:
  bool needsKey_;
};

class Settings : public ::testing::Test {
 protected:
  // The credential store, default registry and services cache are process-wide. SetUp swaps in
  // memory and stub versions, and TearDown resets them and the theme so no state carries into the
  // next test.
  void SetUp() override {
    credentials = std::make_shared<platform::MemoryCredentialStore>();
    store::secrets::SetCredentialStore(credentials);
    store::services::InvalidateCache();
    registry = std::make_shared<providers::Registry>();
    nvidia = std::make_shared<KeyedStub>("nvidia", "NVIDIA NIM", true);
    registry->Register(nvidia);
    // Registered but hidden as a beta, so it gets no row on the API Keys tab.
    registry->Register(std::make_shared<KeyedStub>("groq", "Groq", true));  // hidden beta
    registry->Register(std::make_shared<KeyedStub>("omniroute", "OmniRoute", false));
    providers::SetDefaultRegistry(registry);
    // Captures this, so a test can change dustStatus later and the next check sees the new value.
    // Each check also counts itself in statusChecks.
    dust.status = [this] {
      ++statusChecks;
      return dustStatus;
    };
    dust.logout = [this] { return logoutErr; };
  }
  void TearDown() override {
    store::secrets::SetCredentialStore(nullptr);
    providers::SetDefaultRegistry(std::make_shared<providers::Registry>());
    store::services::InvalidateCache();
    theme::SetTheme("Dark");
  }

  // Moves the cursor of the active tab onto the item labelled `label`.
  static void moveTo(Model& model, ui::Headless& h, const std::string& label) {
    // Presses down until the cursor's item has the label. The loop checks size + 1 positions;
    // because down wraps, that covers every selectable item before failing.
    const auto& tab = model.TabAt(model.ActiveTab());
    for (std::size_t i = 0; i <= tab.items.size(); ++i) {
      if (tab.items[static_cast<std::size_t>(tab.cursor)].label == label) return;
      h.Key("down");
    }
    FAIL() << "no item " << label;
  }

  zelvik::testing::TempHome home;
  std::shared_ptr<platform::MemoryCredentialStore> credentials;
  std::shared_ptr<providers::Registry> registry;
  std::shared_ptr<KeyedStub> nvidia;
  DustCLI dust;
  providers::dust::CLIStatusResult dustStatus;
  Error logoutErr;
  int statusChecks = 0;
};

TEST_F(Settings, EnteringPutsCursorsOnTheFirstActionAndDownWraps) {
  Model model(120, 40, LoadStored(), dust);
  ui::Headless h(model);
  const auto& keys = model.TabAt(tabAPIKeys);
  // One header row for the keyed provider followed by its three actions.
  ASSERT_EQ(keys.items.size(), 4u);  // groq is a hidden beta, omniroute needs no key
  EXPECT_EQ(keys.items[0].label, "NVIDIA NIM");
  EXPECT_EQ(keys.items[0].value, "not set");
  // The cursor starts on the first action, index 1, because the header at 0 is skipped.
  EXPECT_EQ(keys.cursor, 1);
  EXPECT_THAT(h.Plain(), HasSubstr(">   [Update]"));
  EXPECT_THAT(h.Plain(), HasSubstr("[ API Keys ] |   Services   |   Other   |   Themes"));
  // Two downs reach 3. Down on 3 wraps to 1 and skips the header, and up on 1 wraps back to 3.
  h.Key("down");
  h.Key("j");
  EXPECT_EQ(keys.cursor, 3);
  h.Key("down");  // past the last item: the first non-header item again
  EXPECT_EQ(keys.cursor, 1);
  h.Key("up");
  EXPECT_EQ(keys.cursor, 3);
  EXPECT_EQ(model.TabAt(tabOther).cursor, 1);
  EXPECT_EQ(model.TabAt(tabThemes).cursor, 1);
  // Left from API Keys wraps to Themes, the last tab. "l" moves on to API Keys, Tab to Services,
  // and Shift+Tab back to API Keys.
  h.Key("left");
  EXPECT_EQ(model.ActiveTab(), tabThemes);
  h.Key("l");
  h.Key("tab");
  h.Key("shift+tab");
  EXPECT_EQ(model.ActiveTab(), tabAPIKeys);
  h.Key("esc");
  EXPECT_EQ(LastEmitted<NavMsg>(h)->Screen, ScreenWelcome);
}

TEST_F(Settings, NoKeyedProvidersLeavesTheCursorAlone) {
  // An empty registry leaves only the placeholder row, so the cursor stays at 0 and Enter requests
  // nothing.
  providers::SetDefaultRegistry(std::make_shared<providers::Registry>());
  Model model(120, 40, LoadStored(), dust);
  ui::Headless h(model);
  EXPECT_THAT(h.Plain(), HasSubstr("No providers with API keys"));
  h.Key("down");
  h.Key("up");
  EXPECT_EQ(model.TabAt(tabAPIKeys).cursor, 0);
  h.Key("enter");
  EXPECT_FALSE(LastEmitted<APIKeyRequestMsg>(h));
}

TEST_F(Settings, VisibleItemsFollowTheHeightAndScrollingKeepsTheCursorShown) {
  // Pairs of height and visible items. The table agrees with (height − 10) / 3 rounded down, with
  // at least 3.
  for (auto [height, visible] : {std::pair{40, 10}, {20, 3}, {5, 3}, {49, 13}}) {
    Model model(120, height, LoadStored(), dust);
    EXPECT_EQ(model.VisibleItems(), visible) << height;
  }
  Model model(120, 20, LoadStored(), dust);  // three items at a time
  ui::Headless h(model);
  // Runs the start-up commands, such as the status check and the services read, before any key is
  // pressed.
  h.Start();
  h.RunTasks();
  h.Key("tab");     // Services: Dust hidden; header, add service
  // Ctrl+E adds the sign-in section and the presets, giving 9 items.
  h.Key("ctrl+e");  // Dust section and presets: 9 items
  EXPECT_EQ(model.TabAt(tabServices).items.size(), 9u);
  for (int i = 0; i < 4; ++i) h.Key("down");
  const auto& tab = model.TabAt(tabServices);
  EXPECT_EQ(tab.items[static_cast<std::size_t>(tab.cursor)].label, "  [+ Add Service]");
  // Scrolling keeps the cursor on the bottom of the three visible rows, so the offset is the
  // cursor minus 2.
  EXPECT_EQ(tab.scrollOffset, tab.cursor - 2);
  auto plain = h.Plain();
  EXPECT_THAT(plain, HasSubstr("up " + std::to_string(tab.scrollOffset) + " more"));
  EXPECT_THAT(plain, HasSubstr("down 2 more"));
  // Wrapping past the end returns the cursor to 1, and the window follows with offset 1.
  for (int i = 0; i < 3; ++i) h.Key("down");  // past the end: "Status", the first non-header item
  EXPECT_EQ(tab.cursor, 1);
  EXPECT_EQ(tab.scrollOffset, 1);
}

TEST_F(Settings, KeyActions) {
  Model model(120, 40, LoadStored(), dust);
  ui::Headless h(model);
  // Enter on the first action, Update, asks the root for a key for this provider.
  h.Key("enter");
  auto request = LastEmitted<APIKeyRequestMsg>(h);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->ProviderID, "nvidia");
  EXPECT_EQ(request->ProviderName, "NVIDIA NIM");

  moveTo(model, h, "  [Validate]");
  h.Key("enter");
  h.RunTasks();
  // With no stored key, validation stops at an error status and never calls ValidateKey.
  EXPECT_EQ(model.Status(), "Key for NVIDIA NIM not set");
  EXPECT_TRUE(model.StatusErr());
  EXPECT_TRUE(nvidia->validated.empty());

  ASSERT_FALSE(store::secrets::Set("nvidia", "bad-key"));
  // Each step waits on a command. The first pending command is the request, sent back as the root
  // would. That queues the key read, which sets the checking status. The remaining tasks then run
  // the validation itself.
  h.Key("enter");
  auto pending = h.TakePending();
  ASSERT_FALSE(pending.empty());
  h.Send(pending[0].RunTask());  // the request comes back through the root
  auto read = h.TakePending();   // the key is read by a command
  ASSERT_FALSE(read.empty());
  h.Send(read[0].RunTask());
  EXPECT_EQ(model.Status(), "Checking NVIDIA NIM...");
  h.RunTasks();
  EXPECT_EQ(model.Status(), "x nvidia: 401 Unauthorized");
  EXPECT_TRUE(model.StatusErr());
  ASSERT_FALSE(store::secrets::Set("nvidia", "good-key"));
  h.Key("enter");
  h.RunTasks();
  EXPECT_EQ(model.Status(), "OK key valid: nvidia");
  EXPECT_FALSE(model.StatusErr());
  // Both stored keys reached ValidateKey in order, the bad one first.
  EXPECT_EQ(nvidia->validated, (std::vector<std::string>{"bad-key", "good-key"}));

  // An id missing from the registry ends in a not-found status.
  h.Send(ValidateKeyRequestMsg{"nope"});
  EXPECT_EQ(model.Status(), "Provider nope not found");

  // A delete that fails says so and the key stays.
  moveTo(model, h, "  [Delete]");
  // The in-memory store is made to fail deletes, so the status shows the error and the stored key
  // is kept. FailDelete({}) removes the failure.
  credentials->FailDelete(Error::New("keyring locked"));
  h.Key("enter");
  h.RunTasks();
  EXPECT_TRUE(model.StatusErr());
  EXPECT_THAT(model.Status(), HasSubstr("keyring locked"));
  EXPECT_THAT(model.Status(), Not(HasSubstr("Key deleted")));
  EXPECT_EQ(store::secrets::Get("nvidia").value(), "good-key");
  credentials->FailDelete({});
  h.Key("enter");
  h.RunTasks();
  EXPECT_EQ(model.Status(), "Key deleted: NVIDIA NIM");
  EXPECT_TRUE(store::secrets::IsNotFound(store::secrets::Get("nvidia").error()));
  // After a delete, the header's value goes back to "not set".
  EXPECT_EQ(model.TabAt(tabAPIKeys).items[0].value, "not set");
  h.Key("down");  // any key clears the status
  EXPECT_EQ(model.Status(), "");
}

TEST_F(Settings, ResetAllKeysAndTheOmniRouteAddress) {
  ASSERT_FALSE(store::secrets::Set("nvidia", "k-1"));
  ASSERT_FALSE(store::secrets::Set("groq", "k-2"));
  ASSERT_FALSE(store::secrets::Set("omniroute_url", "http://127.0.0.1:9999"));
  Model model(120, 40, LoadStored(), dust);
  ui::Headless h(model);
  // A stored key shows as set without revealing it.
  EXPECT_EQ(model.TabAt(tabAPIKeys).items[0].value, "set (hidden)");
  h.Key("tab");
  h.Key("tab");
  // The Other tab shows the stored router address.
  EXPECT_THAT(h.Plain(), HasSubstr("http://127.0.0.1:9999"));
  moveTo(model, h, "  [Reset All Keys]");
  // Asked first: any key but "y" cancels and deletes nothing.
  for (const char* other : {"n", "esc", "enter"}) {
    h.Key("enter");
    EXPECT_THAT(h.Plain(), HasSubstr("Delete ALL saved API keys and the OmniRoute URL? (y/n)"));
    h.Key(other);
    h.RunTasks();
    EXPECT_EQ(model.Status(), "Cancelled") << other;
    EXPECT_TRUE(model.PendingConfirm().empty());
    EXPECT_TRUE(store::secrets::Get("nvidia").ok()) << other;
    EXPECT_FALSE(LastEmitted<NavMsg>(h)) << other;
  }
  // "y" deletes all three secrets. The Other tab then falls back to the default address.
  h.Key("enter");
  h.Key("y");
  h.RunTasks();
  EXPECT_EQ(model.Status(), "All keys deleted");
  // The providers were built with the deleted keys: the root rebuilds them.
  EXPECT_TRUE(LastEmitted<ServiceRegistryChangedMsg>(h));
  for (const char* key : {"nvidia", "groq", "omniroute_url"}) {
    EXPECT_TRUE(store::secrets::IsNotFound(store::secrets::Get(key).error())) << key;
  }
  EXPECT_THAT(h.Plain(), HasSubstr("http://localhost:20128"));
}

TEST_F(Settings, SetURLEditsTheStoredOmniRouteAddress) {
  Model model(120, 40, LoadStored(), dust);
  ui::Headless h(model);
  h.Key("tab");
  h.Key("tab");
  moveTo(model, h, "  [Set URL]");
  struct Case {
    std::string typed;
    std::string stored;  // empty: refused with `why`
    std::string why;
  } cases[] = {
      {"http://127.0.0.1:9999/v1/", "http://127.0.0.1:9999", ""},
      {"  localhost:20130 ", "http://localhost:20130", ""},
      {"https://router.example.test/base", "https://router.example.test/base", ""},
      {"http://router.example.test", "", "URL must use https:// (or http://localhost for a local router)"},
      {"ftp://127.0.0.1", "", "URL must use https:// (or http://localhost for a local router)"},
      {"http://localhost:1 x", "", "URL must not contain spaces"},
      {"", "", "URL is required"},
  };
  // Counts the accepted cases. Each accepted save must emit exactly one registry-change message.
  int saves = 0;
  for (const auto& c : cases) {
    h.Key("enter");
    ASSERT_TRUE(model.EditingURL());
    // Forty backspaces clear any value this test can leave in the line.
    for (int i = 0; i < 40; ++i) h.Key("backspace");
    h.Type(c.typed);
    h.Key("enter");
    h.RunTasks();
    if (c.stored.empty()) {
      EXPECT_TRUE(model.EditingURL()) << c.typed << ": the line stays for a correction";
      EXPECT_EQ(model.Status(), c.why) << c.typed;
      EXPECT_THAT(h.Plain(), HasSubstr(c.why));
      h.Key("esc");
      EXPECT_FALSE(model.EditingURL());
      continue;
    }
    ++saves;
    EXPECT_FALSE(model.EditingURL()) << c.typed;
    EXPECT_EQ(store::secrets::Get("omniroute_url").value(), c.stored) << c.typed;
    EXPECT_EQ(model.Status(), "OmniRoute URL: " + c.stored);
    EXPECT_THAT(h.Plain(), HasSubstr(c.stored));
    EXPECT_EQ(model.TabAt(tabOther).items[1].value, c.stored);
    EXPECT_EQ(zelvik::testing::CountEmitted<ServiceRegistryChangedMsg>(h), saves) << "providers are rebuilt";
  }
  // Esc leaves the line without storing what was typed.
  h.Key("enter");
  h.Type("/other");
  h.Key("esc");
  h.RunTasks();
  EXPECT_EQ(store::secrets::Get("omniroute_url").value(), "https://router.example.test/base");
  EXPECT_EQ(zelvik::testing::CountEmitted<ServiceRegistryChangedMsg>(h), saves);
}

TEST_F(Settings, OutsideTextsAreCleanedAndStatusesWrap) {
  store::services::ServiceEntry entry;
  entry.ID = "evil";
  // The service's name and URL carry escape sequences, and drawing keeps only the text around
  // them.
  entry.Name = "Evil\x1b]0;pwned\x07 Co";
  entry.Enabled = true;
  entry.Transport.BaseURL = "https://llm.example.test/\x1b[2Jv1";
  ASSERT_FALSE(store::services::AddService(entry));
  Model model(120, 40, LoadStored(), dust);
  ui::Headless h(model);
  h.Key("tab");
  EXPECT_THAT(h.Plain(), HasSubstr("Evil Co"));
  EXPECT_THAT(h.Plain(), HasSubstr("https://llm.example.test/v1  [enabled]"));
  std::string words;
  for (int i = 0; i < 30; ++i) words += "rejected ";
  // A 401 with an escape sequence and 270 characters of words shows that status text is cleaned
  // and wrapped to the 120-column width.
  h.Send(validateKeyResultMsg{"nvidia", Error::New("401 \x1b]52;c;aGk=\x07" + words)});
  EXPECT_THAT(h.View(), Not(HasSubstr("\x1b]")));
  EXPECT_THAT(h.View(), Not(HasSubstr("\x1b[2J")));
  EXPECT_THAT(h.Plain(), HasSubstr("x nvidia: 401 rejected"));
  EXPECT_THAT(h.Plain(), Not(HasSubstr(words)));  // wrapped, not one long line
  const std::string plain = h.Plain();            // the lines point into it
  for (auto line : ui::Lines(plain)) EXPECT_LE(ui::Width(line), 120);
}

TEST_F(Settings, CustomServicesToggleEditDeleteAndAdd) {
  store::services::ServiceEntry entry;
  entry.ID = "mine";
  entry.Name = "My Service";
  entry.Enabled = true;
  entry.Transport.BaseURL = "https://llm.example.test/v1";
  ASSERT_FALSE(store::services::AddService(entry));
  Model model(120, 40, LoadStored(), dust);
  ui::Headless h(model);
  h.Key("tab");
  EXPECT_THAT(h.Plain(), HasSubstr("https://llm.example.test/v1  [enabled]"));
  EXPECT_THAT(h.Plain(), Not(HasSubstr("-- Dust --")));
  const auto& tab = model.TabAt(tabServices);
  // On entering Services, the cursor lands on the custom service's name row.
  EXPECT_EQ(tab.items[static_cast<std::size_t>(tab.cursor)].label, "  My Service");
  h.Key("enter");  // the name row has no action
  // The delivered count shows that Enter on the name row produced no message.
  EXPECT_EQ(h.Delivered().size(), 2u);

  moveTo(model, h, "    [Enable/Disable]");
  // The toggle writes the services file at once; Load sees the change without RunTasks.
  h.Key("enter");
  EXPECT_TRUE(LastEmitted<ServiceRegistryChangedMsg>(h));
  EXPECT_FALSE(store::services::Load().value().Services[0].Enabled);
  EXPECT_THAT(h.Plain(), HasSubstr("[disabled]"));

  moveTo(model, h, "    [Edit]");
  h.Key("enter");
  auto edit = LastEmitted<EditServiceRequestMsg>(h);
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->Entry.ID, "mine");
  // The edit request carries the entry as it is now, already disabled.
  EXPECT_FALSE(edit->Entry.Enabled);

  moveTo(model, h, "  [+ Add Service]");
  h.Key("enter");
  EXPECT_EQ(LastEmitted<NavMsg>(h)->Screen, ScreenServiceForm);

  moveTo(model, h, "    [Delete]");
  h.Key("enter");
  EXPECT_THAT(h.Plain(), HasSubstr("Delete custom service \"mine\"? (y/n)"));
  // After Esc the last navigation is still the earlier one to the form, so cancelling did not
  // navigate.
  h.Key("esc");  // cancels only: the screen stays
  h.RunTasks();
  EXPECT_EQ(store::services::Load().value().Services.size(), 1u);
  EXPECT_EQ(LastEmitted<NavMsg>(h)->Screen, ScreenServiceForm);
  h.Key("enter");
  h.Key("y");
  h.RunTasks();
  EXPECT_TRUE(store::services::Load().value().Services.empty());
  EXPECT_THAT(h.Plain(), Not(HasSubstr("My Service")));
}

TEST_F(Settings, DustSectionAndPresetsBehindCtrlE) {
  // The fields are installed, authenticated, account and workspace, as the drawn lines show. The
  // account text carries an escape sequence that must not be drawn.
  dustStatus = {true, true, "ann@example.test\x1b]0;owned\x07", "ws-7"};
  Model model(120, 40, LoadStored(), dust);
  ui::Headless h(model);
  h.Start();
  h.Key("tab");
  h.Key("ctrl+e");
  // Until the status command has run, the section shows a checking placeholder.
  EXPECT_THAT(h.Plain(), HasSubstr("checking..."));
  h.RunTasks();
  auto plain = h.Plain();
  EXPECT_THAT(plain, HasSubstr("-- Dust --"));
  EXPECT_THAT(plain, HasSubstr("authenticated  ann@example.test  ws:ws-7"));
  EXPECT_THAT(h.View(), Not(HasSubstr("\x1b]0;")));  // the tool's output is drawn cleaned
  EXPECT_THAT(plain, HasSubstr("quick add https://geekai.co with prefilled URL"));
  EXPECT_THAT(plain, HasSubstr("quick add https://geekai.co/api for Anthropic SDK mode"));

  moveTo(model, h, "  [+ GeekAI Anthropic Preset]");
  h.Key("enter");
  EXPECT_EQ(LastEmitted<AddServicePresetRequestMsg>(h)->PresetID, "geekai_anthropic");
  moveTo(model, h, "  [Login]");
  h.Key("enter");
  EXPECT_TRUE(LastEmitted<DustLoginRequestMsg>(h));
  moveTo(model, h, "  [Switch Workspace]");
  h.Key("enter");
  EXPECT_TRUE(LastEmitted<DustSwitchWorkspaceMsg>(h));

  // Sign-out, then a fresh status check.
  dustStatus = {true, false, "", ""};
  moveTo(model, h, "  [Logout]");
  int checksBefore = statusChecks;
  // Logout sets a progress status at once. The command then reports success and triggers one more
  // status check.
  h.Key("enter");
  EXPECT_EQ(model.Status(), "Logging out...");
  h.RunTasks();
  EXPECT_EQ(model.Status(), "Logged out of Dust");
  EXPECT_EQ(statusChecks, checksBefore + 1);
  EXPECT_THAT(h.Plain(), HasSubstr("installed, not authenticated"));
  logoutErr = Error::New("dust exited 1");
  // A failed logout, requested directly, ends in an error status.
  h.Send(DustLogoutRequestMsg{});
  h.RunTasks();
  EXPECT_EQ(model.Status(), "Logout error: dust exited 1");
  EXPECT_TRUE(model.StatusErr());

  // An empty status means not installed, and "R" rechecks it.
  dustStatus = {};
  h.Key("R");
  h.RunTasks();
  EXPECT_THAT(h.Plain(), HasSubstr("not installed  [npm install -g @dust-tt/dust-cli]"));

  // Ctrl+E again hides both the section and the presets.
  h.Key("ctrl+e");
  EXPECT_THAT(h.Plain(), Not(HasSubstr("-- Dust --")));
  EXPECT_THAT(h.Plain(), Not(HasSubstr("GeekAI")));
}

TEST_F(Settings, ChoosingAThemeRecoloursAtOnceAndIsStored) {
  // A true-colour profile makes the theme's colours show up as 24-bit sequences in the View.
  ui::SetColorProfile(ui::ColorProfile::TrueColor);
  Model model(120, 40, LoadStored(), dust);
  ui::Headless h(model);
  h.Key("shift+tab");
  EXPECT_THAT(h.Plain(), HasSubstr("✓ Dark"));
  moveTo(model, h, "  Nord");
  // The theme changes as soon as it is chosen, while saving the preference waits for the command.
  h.Key("enter");
  EXPECT_EQ(theme::ActiveName(), "Nord");
  h.RunTasks();  // the preference is written by a command
  EXPECT_EQ(store::prefs::GetTheme(), "Nord");
  EXPECT_EQ(model.Status(), "Theme: Nord");
  const auto& tab = model.TabAt(tabThemes);
  // The check mark and the active note move to the chosen row, and the old theme loses its mark.
  EXPECT_EQ(tab.items[3].label, "✓ Nord");
  EXPECT_EQ(tab.items[3].value, "Nord  ← active");
  EXPECT_EQ(tab.items[1].label, "  Dark");
  // Nord's border colour #4C566A (76;86;106) frames the item box in the next frame.
  EXPECT_THAT(h.View(), HasSubstr("38;2;76;86;106m╭"));
}

}  // namespace
}  // namespace zelvik::screens::settings
