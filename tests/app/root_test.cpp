// The root model driven through the headless driver: start-up, hints, routing and the
// background commands it starts.
#include "app/root.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <fstream>

#include "app/registration.h"
#include "contract/registry.h"
#include "core/base64.h"
#include "core/json.h"
#include "platform/keyring.h"
#include "providers/cliproxy/cliproxy.h"
#include "screens/apikey/apikey.h"
#include "screens/chat/chat.h"
#include "screens/doctor/doctor.h"
#include "screens/serviceform/serviceform.h"
#include "screens/servicepicker/servicepicker.h"
#include "screens/sessions/sessions.h"
#include "screens/welcome/welcome.h"
#include "screens/workspace/workspace.h"
#include "store/prefs/prefs.h"
#include "store/secrets/secrets.h"
#include "store/sessions/history.h"
#include "support/loopback_server.h"
#include "support/stub_provider.h"
#include "support/temp_home.h"
#include "ui/runtime/headless.h"
#include "ui/style/layout.h"
#include "ui/theme/palette.h"

namespace zelvik::app {
namespace {

using namespace std::chrono_literals;
using namespace screens;
using zelvik::testing::StubProvider;

// Stub provider that also accepts a key: SetKey records the last key the root installed, and
// keyHint is reported in the traits the key screen reads for its placeholder.
class KeyedStub : public StubProvider, public providers::KeyHolder {
 public:
  KeyedStub(std::string id, std::string name, bool requiresKey)
      : StubProvider(std::move(id), std::move(name)), requires_(requiresKey) {}
  // Whether the root asks for a key before the model picker depends on this flag.
  bool RequiresKey() const override { return requires_; }
  providers::Traits GetTraits() const override {
    providers::Traits traits;
    traits.keyHint = keyHint;
    return traits;
  }
  void SetKey(const std::string& key) override { lastKey = key; }
  std::string lastKey;
  std::string keyHint;

 private:
  bool requires_;
};

class Root : public ::testing::Test {
 protected:
  void SetUp() override {
    home.env().Set("ZELVIK_NPM_REGISTRY_URL", "http://127.0.0.1:1");  // no banner, no waiting
    // The sign-in and Dust hosts also point at port 1 on loopback, so no test reaches a real
    // service.
    for (const char* host : {"ZELVIK_WORKOS_URL", "ZELVIK_DUST_URL", "ZELVIK_DUST_EU_URL"}) {
      home.env().Set(host, "http://127.0.0.1:1");
    }
    // No Dust tool and no npx for the settings screen's status check to find.
    home.env().Set("PATH", (home.root() / "no-programs").string());
    store::secrets::SetCredentialStore(std::make_shared<platform::MemoryCredentialStore>());
    // Three stubs replace the default registry so the root sees only these; "dust" needs no key,
    // while "groq" and "nvidia" do.
    auto registry = std::make_shared<providers::Registry>();
    groq = std::make_shared<KeyedStub>("groq", "Groq Cloud", true);
    nvidia = std::make_shared<KeyedStub>("nvidia", "NVIDIA NIM", true);
    registry->Register(groq);
    registry->Register(nvidia);
    registry->Register(std::make_shared<KeyedStub>("dust", "Dust", false));
    providers::SetDefaultRegistry(registry);
  }
  // The theme is reset because the active theme is global and one test switches it to Nord.
  void TearDown() override {
    store::secrets::SetCredentialStore(nullptr);
    theme::SetTheme("Dark");
  }

  // Starts the root and lets the splash hand over.
  void start(RootModel& root, ui::Headless& h) {
    h.Start();
    h.Resize(120, 40);
    h.RunTasks();
    h.Advance(900ms);
    h.RunTasks();
    (void)root;
  }

  zelvik::testing::TempHome home;
  std::shared_ptr<KeyedStub> groq, nvidia;
};

TEST_F(Root, SplashHandsOverToWelcomeAndIgnoresKeys) {
  RootModel root;
  ui::Headless h(root);
  h.Start();
  h.Resize(100, 30);
  h.RunTasks();
  // Start-up makes exactly one terminal request, entering the alternate screen.
  ASSERT_EQ(h.TerminalRequests().size(), 1u);
  EXPECT_EQ(h.TerminalRequests()[0], ui::TerminalRequest::EnterAltScreen);
  EXPECT_NE(h.Plain().find("Загрузка…"), std::string::npos);
  // Keys pressed during the splash neither move to another screen nor quit.
  h.Key("enter");
  h.Key("q");
  h.RunTasks();
  EXPECT_EQ(root.ActiveScreen(), 0);
  EXPECT_FALSE(h.Quitted());
  // At 899 ms the splash (screen 0) is still up; one more millisecond hands over to the welcome
  // screen.
  h.Advance(899ms);
  EXPECT_EQ(root.ActiveScreen(), 0);
  h.Advance(1ms);
  h.RunTasks();
  EXPECT_EQ(root.ActiveScreen(), ScreenWelcome);
  EXPECT_NE(h.Plain().find("Новый чат"), std::string::npos);
  // The width from the earlier resize is kept across the hand-over.
  EXPECT_EQ(root.Width(), 100);
}

TEST_F(Root, StoredThemeIsAppliedAtStart) {
  store::prefs::SetTheme("Nord");
  // The stored theme is read and applied when the model is built, before any loop runs.
  RootModel root("", RootModel::StoredTheme());  // read before the loop starts, as the launcher does
  EXPECT_EQ(theme::ActiveName(), "Nord");
  ui::Headless h(root);
  start(root, h);
  // The active theme's name is shown in brackets in the view.
  EXPECT_NE(h.Plain().find("[Nord]"), std::string::npos);
}

TEST_F(Root, HintTable) {
  struct Case {
    std::string hint;
    std::string storedGroqKey;
    int screen;
    int back;  // the chat's or key screen's way back, else -1
  } cases[] = {
      {"groq", "", ScreenAPIKey, ScreenServicePicker},  // no key: asked for before any listing
      {"groq", "gsk-1", ScreenModelPicker, -1},
      {"groq/llama-3.3-70b-versatile", "", ScreenAPIKey, ScreenWelcome},
      {"groq/llama-3.3-70b-versatile", "gsk-1", ScreenChat, ScreenServicePicker},
      {"dust/agent-7", "", ScreenDustAuth, -1},  // the agent part is dropped
      {"unknown/model", "", ScreenWelcome, -1},
  };
  // Each case uses a fresh root, with the groq key stored or deleted first so that only the case
  // decides whether a key is asked.
  for (const auto& c : cases) {
    if (!c.storedGroqKey.empty()) {
      ASSERT_FALSE(store::secrets::Set("groq", c.storedGroqKey));
    } else {
      store::secrets::Delete("groq");
    }
    RootModel root(c.hint);
    ui::Headless h(root);
    start(root, h);
    EXPECT_EQ(root.ActiveScreen(), c.screen) << c.hint;
    // The way back is checked only for the chat and key screens; other cases carry -1.
    if (c.back >= 0 && c.screen == ScreenChat) {
      auto* chatScreen = dynamic_cast<const screens::chat::Model*>(&root.Active());
      ASSERT_NE(chatScreen, nullptr) << c.hint;
      EXPECT_EQ(chatScreen->BackScreen(), c.back) << c.hint;
    } else if (c.back >= 0 && c.screen == ScreenAPIKey) {
      auto* keyScreen = dynamic_cast<const apikey::Model*>(&root.Active());
      ASSERT_NE(keyScreen, nullptr) << c.hint;
      EXPECT_EQ(keyScreen->BackScreen(), c.back) << c.hint;
    }
    // For "dust/agent-7" the agent part is dropped, so no model id is kept.
    if (c.hint == "dust/agent-7") {
      EXPECT_EQ(root.ModelID(), "");
    }
    // When the chat opens straight away, the stored key must already have been handed to the
    // provider.
    if (c.screen == ScreenChat) {
      EXPECT_EQ(groq->lastKey, c.storedGroqKey);
    }
  }
}

// The key screen's placeholder is the chosen service's own key beginning, or none.
TEST_F(Root, TheKeyScreenHintsTheServicesOwnKeys) {
  groq->keyHint = "gsk_";
  // Groq's hint "gsk_" becomes the placeholder "gsk_..."; nvidia has no hint, so the generic
  // "API-ключ" is shown.
  for (auto [id, placeholder] : {std::pair{"groq", "gsk_..."}, {"nvidia", "API-ключ"}}) {
    RootModel root;
    ui::Headless h(root);
    start(root, h);
    h.Send(ProviderSelectedMsg{id});
    h.RunTasks();
    ASSERT_EQ(root.ActiveScreen(), ScreenAPIKey) << id;
    auto* keyScreen = dynamic_cast<const apikey::Model*>(&root.Active());
    ASSERT_NE(keyScreen, nullptr);
    EXPECT_EQ(keyScreen->Placeholder(), placeholder) << id;
  }
}

TEST_F(Root, ModelListingIsDeliveredToThePicker) {
  ASSERT_FALSE(store::secrets::Set("groq", "gsk-1"));
  RootModel root("groq");
  ui::Headless h(root);
  groq->health = nullptr;
  start(root, h);
  ASSERT_EQ(root.ActiveScreen(), ScreenModelPicker);
  bool sawModels = false;
  // The listing is found among the messages delivered to the root during start-up.
  for (const auto& m : h.Delivered()) sawModels |= m.Is<ModelsLoadedMsg>();
  EXPECT_TRUE(sawModels);

  // An unknown provider's listing fails with the Russian text.
  auto msg = loadModelsCmd("nope").RunTask();
  ASSERT_TRUE(msg.Is<ModelsLoadedMsg>());
  EXPECT_EQ(msg.As<ModelsLoadedMsg>()->Err.Message(), "провайдер \"nope\" не найден");
}

// `zelvik chat --provider devin|kiro` with the providers as registered at start-up: each
// opens its model picker filled from its own service (a loopback Devin, a fake kiro-cli).
TEST_F(Root, DevinAndKiroHintsOpenTheirModelPickers) {
  zelvik::testing::LoopbackServer devin;
  // Only the exact header "Bearer apk_user_stored" gets 200. The key below is stored with spaces
  // around it, so success means they were dropped before use.
  devin.Get("/v1/sessions", [](const httplib::Request& req, httplib::Response& res) {
    res.status = req.get_header_value("Authorization") == "Bearer apk_user_stored" ? 200 : 401;
    res.set_content(R"({"sessions":[]})", "application/json");
  });
  home.env().Set("ZELVIK_DEVIN_URL", devin.URL());
  auto cli = home.root() / "kiro-cli";
  {
    std::ofstream script(cli);
    // The fake CLI exits 1 unless the kiro key was passed in KIRO_API_KEY, and otherwise prints
    // one model.
    script << "#!/bin/sh\n[ \"$KIRO_API_KEY\" = ksk_0123456789 ] || exit 1\n"
              "echo '[{\"id\":\"claude-sonnet-4\",\"displayName\":\"Claude Sonnet 4\"}]'\n";
  }
  // Owner permissions include execute, so the script can be run.
  std::filesystem::permissions(cli, std::filesystem::perms::owner_all);
  home.env().Set("KIRO_CLI_PATH", cli.string());
  ASSERT_FALSE(store::secrets::Set("devin", " apk_user_stored "));
  ASSERT_FALSE(store::secrets::Set("kiro", "ksk_0123456789"));
  // The stub registry from SetUp is replaced by the real registrations, which read the stored keys
  // and the addresses set above.
  RegisterProviders();

  for (auto [hint, shown] : {std::pair{"devin", "Devin v1 sessions"}, std::pair{"kiro", "Claude Sonnet 4"}}) {
    RootModel root(hint);
    ui::Headless h(root);
    start(root, h);
    ASSERT_EQ(root.ActiveScreen(), ScreenModelPicker) << hint;
    const ModelsLoadedMsg* loaded = nullptr;
    // The last delivered listing is kept, and it must carry no error.
    for (const auto& m : h.Delivered()) {
      if (auto* models = m.As<ModelsLoadedMsg>()) loaded = models;
    }
    ASSERT_NE(loaded, nullptr) << hint;
    EXPECT_TRUE(loaded->Err.ok()) << hint << ": " << loaded->Err.Message();
    EXPECT_NE(h.Plain().find(shown), std::string::npos) << hint << "\n" << h.Plain();
  }
  // With a model the chat opens at once, the stored key installed.
  RootModel root("kiro/claude-sonnet-4");
  ui::Headless h(root);
  start(root, h);
  EXPECT_EQ(root.ActiveScreen(), ScreenChat);
}

TEST_F(Root, CtrlCQuitsFromEveryScreen) {
  // Ctrl+C is sent after navigating to each of these screens and must quit every time.
  for (int target : {int(ScreenWelcome), int(ScreenSettings), int(ScreenAPIKey), int(ScreenServicePicker)}) {
    RootModel root;
    ui::Headless h(root);
    start(root, h);
    h.Send(NavMsg{target});
    h.RunTasks();
    h.Key("ctrl+c");
    h.RunTasks();
    EXPECT_TRUE(h.Quitted()) << target;
  }
}

TEST_F(Root, NavigationAndBackFromPlaceholders) {
  RootModel root;
  ui::Headless h(root);
  start(root, h);
  h.Key("down");
  h.Key("down");
  // Two downs on the welcome menu reach Settings.
  h.Key("enter");  // Settings
  h.RunTasks();
  EXPECT_EQ(root.ActiveScreen(), ScreenSettings);
  EXPECT_NE(h.Plain().find("Settings"), std::string::npos);
  h.Key("esc");
  h.RunTasks();
  EXPECT_EQ(root.ActiveScreen(), ScreenWelcome);
  // Unknown targets, including 0 (the splash), leave the welcome screen in place.
  for (int unknown : {0, 11, 99}) {
    h.Send(NavMsg{unknown});
    h.RunTasks();
    EXPECT_EQ(root.ActiveScreen(), ScreenWelcome) << unknown;
  }
  h.Resize(90, 25);
  EXPECT_EQ(root.Width(), 90);
  // The first line of the view takes the new width.
  EXPECT_EQ(ui::Width(h.View().substr(0, h.View().find('\n'))), 90);
}

TEST_F(Root, KeySavedStoresTheKeyAndOpensThePicker) {
  RootModel root;
  ui::Headless h(root);
  start(root, h);
  h.Send(ProviderSelectedMsg{"nvidia"});
  h.RunTasks();
  EXPECT_EQ(root.ActiveScreen(), ScreenAPIKey);  // nvidia needs a key and has none
  // A saved key is written to the secrets store, installed on the provider, and followed by the
  // model picker.
  h.Send(KeySavedMsg{"nvidia", "nv-secret"});
  h.RunTasks();
  EXPECT_EQ(root.ActiveScreen(), ScreenModelPicker);
  EXPECT_EQ(store::secrets::Get("nvidia").value, "nv-secret");
  EXPECT_EQ(nvidia->lastKey, "nv-secret");
  // With a key stored, choosing the provider goes straight to the model picker.
  h.Send(NavMsg{ScreenServicePicker});
  h.Send(ProviderSelectedMsg{"nvidia"});
  h.RunTasks();
  EXPECT_EQ(root.ActiveScreen(), ScreenModelPicker);
  // The provider id in the message is ignored; the chat uses the provider chosen before, and its
  // way back is the service picker.
  h.Send(ModelSelectedMsg{"ignored", "nemotron", "Nemotron"});
  h.RunTasks();
  EXPECT_EQ(root.ActiveScreen(), ScreenChat);
  EXPECT_EQ(root.ProviderID(), "nvidia");
  EXPECT_EQ(root.PrevScreen(), ScreenServicePicker);
}

// On the way into a chat whose model is already known, a saved key opens that chat; the
// model is not asked for a second time. From settings a saved key still leads to the picker.
TEST_F(Root, KeyAskedOnTheWayToAChatLeadsOnToThatChat) {
  // The hint names both provider and model, but no key is stored, so the key screen comes first.
  RootModel root("nvidia/nemotron");
  ui::Headless h(root);
  start(root, h);
  ASSERT_EQ(root.ActiveScreen(), ScreenAPIKey);
  h.Send(KeySavedMsg{"nvidia", "nv-secret"});
  h.RunTasks();
  ASSERT_EQ(root.ActiveScreen(), ScreenChat);
  EXPECT_EQ(root.ModelID(), "nemotron");
  EXPECT_EQ(nvidia->lastKey, "nv-secret");
  EXPECT_EQ(store::secrets::Get("nvidia").value, "nv-secret");

  // A later key change from settings is not a way into that chat.
  h.Send(NavMsg{ScreenWelcome});
  // A key request sent from the welcome screen, after saving, leads to the model picker instead of
  // back into the earlier chat.
  h.Send(APIKeyRequestMsg{"nvidia", "NVIDIA NIM"});
  h.RunTasks();
  ASSERT_EQ(root.ActiveScreen(), ScreenAPIKey);
  h.Send(KeySavedMsg{"nvidia", "nv-second"});
  h.RunTasks();
  EXPECT_EQ(root.ActiveScreen(), ScreenModelPicker);

  // Nor is one asked after the user left the chat's key screen with Esc.
  store::secrets::Delete("nvidia");
  RootModel again("nvidia/nemotron");
  ui::Headless h2(again);
  start(again, h2);
  ASSERT_EQ(again.ActiveScreen(), ScreenAPIKey);
  h2.Key("esc");
  h2.RunTasks();
  // Esc drops the pending chat, so the later key save ends on the model picker.
  ASSERT_EQ(again.ActiveScreen(), ScreenWelcome);
  h2.Send(ProviderSelectedMsg{"nvidia"});
  h2.RunTasks();
  ASSERT_EQ(again.ActiveScreen(), ScreenAPIKey);
  h2.Send(KeySavedMsg{"nvidia", "nv-third"});
  h2.RunTasks();
  EXPECT_EQ(again.ActiveScreen(), ScreenModelPicker);
}

TEST_F(Root, DustPassesThroughSignInEveryTime) {
  RootModel root;
  ui::Headless h(root);
  start(root, h);
  for (int round = 0; round < 2; ++round) {
    h.Send(NavMsg{ScreenServicePicker});
    h.Send(ProviderSelectedMsg{"dust"});
    h.RunTasks();
    // The sign-in screen appears on both rounds; picking Dust a second time does not skip it.
    EXPECT_EQ(root.ActiveScreen(), ScreenDustAuth) << round;
    h.Send(dustauth::DoneMsg{});
    // Only the sign-in screen's done message moves on to the model picker.
    h.RunTasks();
    EXPECT_EQ(root.ActiveScreen(), ScreenModelPicker) << round;
  }
}

// A stored Dust sign-in with a workspace, its token valid for an hour.
void storeDustSignIn() {
  auto exp = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()) +
             std::chrono::hours(1);
  // The payload is an "exp" one hour ahead, base64 with its padding removed; the header and
  // signature parts are fixed strings joined around it with dots.
  std::string payload = Base64Encode(json::Dump(Json{{"exp", exp.count()}}));
  while (payload.back() == '=') payload.pop_back();
  for (char& c : payload) c = c == '+' ? '-' : c == '/' ? '_' : c;  // as issued: URL-safe
  ASSERT_FALSE(store::secrets::Set("dust/access_token", "eyJhbGciOiJub25lIn0." + payload + ".c2ln"));
  ASSERT_FALSE(store::secrets::Set("dust/refresh_token", "r"));
  ASSERT_FALSE(store::secrets::Set("dust/workspace_id", "w1"));
}

TEST_F(Root, DustSignInOpenedFromSettingsReturnsThereOnEsc) {
  RootModel root;
  ui::Headless h(root);
  start(root, h);
  h.Send(NavMsg{ScreenSettings});
  h.RunTasks();
  h.Send(DustLoginRequestMsg{});
  h.RunTasks();
  ASSERT_EQ(root.ActiveScreen(), ScreenDustAuth);
  // Nothing is stored and the hosts are unreachable, so the screen shows the not-signed-in text.
  EXPECT_NE(h.Plain().find("Вы не авторизованы в Dust."), std::string::npos) << h.Plain();
  h.Key("esc");
  h.RunTasks();
  EXPECT_EQ(root.ActiveScreen(), ScreenSettings);

  // Switching the workspace offers a new sign-in even to a signed-in user.
  storeDustSignIn();
  // Switching the workspace opens the sign-in screen even with a valid stored sign-in, and Esc
  // still returns to settings.
  h.Send(DustSwitchWorkspaceMsg{});
  h.RunTasks();
  ASSERT_EQ(root.ActiveScreen(), ScreenDustAuth);
  EXPECT_NE(h.Plain().find("Вы не авторизованы в Dust."), std::string::npos) << h.Plain();
  h.Key("esc");
  h.RunTasks();
  EXPECT_EQ(root.ActiveScreen(), ScreenSettings);
}

TEST_F(Root, ChatWithDustWhenSignedInGoesOnToTheAgentPicker) {
  storeDustSignIn();
  RootModel root("dust");
  ui::Headless h(root);
  // With a valid stored sign-in and workspace, start-up ends on the agent picker for provider
  // "dust".
  start(root, h);
  EXPECT_EQ(root.ActiveScreen(), ScreenModelPicker);
  EXPECT_EQ(root.ProviderID(), "dust");
}

TEST_F(Root, LocalProxyPassesThroughItsSetupEveryTime) {
  // A proxy that runs and is signed in: the setup screen finishes by itself.
  zelvik::testing::LoopbackServer proxy;
  proxy.Get("/v0/management/auth-files", [](const httplib::Request&, httplib::Response& res) {
    // The probe lists one active auth file, enough for the setup screen to finish by itself.
    res.set_content(R"({"files":[{"provider":"antigravity","status":"active"}]})", "application/json");
  });
  proxy.Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data":[{"id":"claude-sonnet-4-6"}]})", "application/json");
  });
  auto registry = std::make_shared<providers::Registry>();
  // A registry holding only this proxy, with management password "m", is installed for the root.
  registry->Register(providers::cliproxy::New({.BaseURL = proxy.URL(), .ManagementPassword = "m"}));
  providers::SetDefaultRegistry(registry);
  RootModel root;
  ui::Headless h(root);
  start(root, h);
  for (int round = 0; round < 2; ++round) {
    h.Send(NavMsg{ScreenServicePicker});
    h.Send(ProviderSelectedMsg{"cliproxy"});
    // The setup screen is up before any task runs; running tasks finishes its probe and opens the
    // picker.
    EXPECT_EQ(root.ActiveScreen(), ScreenProxySetup) << round;
    EXPECT_NE(h.Plain().find("CLIProxy / Antigravity"), std::string::npos);
    h.RunTasks();
    EXPECT_EQ(root.ActiveScreen(), ScreenModelPicker) << round;
  }
  int probes = 0;
  for (const auto& r : proxy.Requests()) {
    if (r.path == "/v0/management/auth-files") {
      ++probes;
      EXPECT_EQ(r.Header("Authorization"), "Bearer m");
    }
  }
  // Two probes, one per round, show that the setup is not skipped the second time, and each sends
  // the password as a bearer token.
  EXPECT_EQ(probes, 2);
}

TEST_F(Root, HealthPoll) {
  // At attempt 30 the poll gives up at once with the launch error, without a request.
  auto giveUp = healthPollCmd("omniroute", 30, 0ms).RunTask();
  ASSERT_TRUE(giveUp.Is<ServerLaunchErrMsg>());
  EXPECT_EQ(giveUp.As<ServerLaunchErrMsg>()->Err,
            "omniroute не стартовал за 15 с — проверьте установку или порт 20128");

  home.env().Set("ZELVIK_OMNIROUTE_URL", "http://127.0.0.1:1");
  // Against port 1 a failed attempt 4 comes back as attempt 5, not successful.
  auto down = healthPollCmd("omniroute", 4, 0ms).RunTask();
  ASSERT_TRUE(down.Is<healthPollMsg>());
  EXPECT_EQ(down.As<healthPollMsg>()->attempt, 5);
  EXPECT_FALSE(down.As<healthPollMsg>()->success);

  zelvik::testing::LoopbackServer server;
  int calls = 0;
  server.Get("/v1/models", [&](const httplib::Request&, httplib::Response& res) {
    res.status = ++calls == 1 ? 503 : 401;  // anything below 500 counts as up
  });
  home.env().Set("ZELVIK_OMNIROUTE_URL", server.URL());
  // Attempt 0 meets the 503 and fails; attempt 1 meets the 401 and succeeds, keeping attempt
  // number 1.
  auto first = healthPollCmd("omniroute", 0, 0ms).RunTask();
  EXPECT_FALSE(first.As<healthPollMsg>()->success);
  auto second = healthPollCmd("omniroute", 1, 0ms).RunTask();
  EXPECT_TRUE(second.As<healthPollMsg>()->success);
  EXPECT_EQ(second.As<healthPollMsg>()->attempt, 1);

  // A provider with no launch command gets an error instead of a start.
  auto noCommand = startLocalServerCmd("groq").RunTask();
  EXPECT_EQ(noCommand.As<ServerLaunchErrMsg>()->Err, "команда запуска для groq не задана");
}

TEST_F(Root, KeyThatCannotBeStoredKeepsTheKeyScreen) {
  RootModel root;
  ui::Headless h(root);
  start(root, h);
  h.Send(ProviderSelectedMsg{"nvidia"});
  h.RunTasks();
  ASSERT_EQ(root.ActiveScreen(), ScreenAPIKey);
  // The data folder is a plain file: the vault cannot be written.
  std::filesystem::create_directories(store::prefs::DataDir().parent_path());
  // Replacing the data folder with a file makes saving the key fail.
  std::ofstream(store::prefs::DataDir()) << "not a folder";
  h.Type("nv-secret-key");
  h.Key("enter");
  h.RunTasks();
  // After the failed save the key screen stays with an error mark, the provider never gets the
  // key, and the typed key is not shown.
  EXPECT_EQ(root.ActiveScreen(), ScreenAPIKey);
  EXPECT_NE(h.Plain().find("✗ "), std::string::npos);
  EXPECT_EQ(nvidia->lastKey, "");
  EXPECT_EQ(h.Plain().find("nv-secret-key"), std::string::npos);
}

TEST_F(Root, SettingsKeyRequestReturnsToSettings) {
  RootModel root;
  ui::Headless h(root);
  start(root, h);
  // A key request arriving without a chat or picker context is treated as coming from settings, so
  // Esc lands there.
  h.Send(APIKeyRequestMsg{"groq", "Groq Cloud"});
  h.RunTasks();
  ASSERT_EQ(root.ActiveScreen(), ScreenAPIKey);
  EXPECT_NE(h.Plain().find("API ключ — Groq Cloud"), std::string::npos);
  h.Key("esc");
  h.RunTasks();
  EXPECT_EQ(root.ActiveScreen(), ScreenSettings);
}

TEST_F(Root, ThePickerKeepsItsTabUntilServicesChange) {
  RootModel root;
  ui::Headless h(root);
  start(root, h);
  h.Send(NavMsg{ScreenServicePicker});
  h.RunTasks();
  // Tab switches the picker to its sessions tab, which is empty here.
  h.Key("tab");
  EXPECT_NE(h.Plain().find("Нет сохранённых сессий"), std::string::npos);
  h.Key("esc");
  h.RunTasks();
  h.Send(NavMsg{ScreenServicePicker});
  h.RunTasks();
  auto* picker = dynamic_cast<const servicepicker::Model*>(&root.Active());
  ASSERT_NE(picker, nullptr);
  // Leaving and coming back keeps the sessions tab.
  EXPECT_EQ(picker->ActiveTab(), servicepicker::tabSessions);
  h.Send(ServiceRegistryChangedMsg{});
  h.RunTasks();  // the registry is rebuilt from services.json by a command
  h.Send(NavMsg{ScreenServicePicker});
  h.RunTasks();
  picker = dynamic_cast<const servicepicker::Model*>(&root.Active());
  ASSERT_NE(picker, nullptr);
  // After the registry changes, the picker starts again on the providers tab.
  EXPECT_EQ(picker->ActiveTab(), servicepicker::tabProviders);
}

TEST_F(Root, SettingsRequestsOpenTheServiceFormWithWhatTheyCarry) {
  RootModel root;
  ui::Headless h(root);
  start(root, h);
  auto form = [&]() { return dynamic_cast<const serviceform::Model*>(&root.Active()); };

  // A known preset opens the form at the key step with its id already filled.
  h.Send(AddServicePresetRequestMsg{"geekai"});
  h.RunTasks();
  ASSERT_NE(form(), nullptr);
  EXPECT_EQ(root.ActiveScreen(), ScreenServiceForm);
  EXPECT_EQ(form()->Current(), serviceform::stepKey);
  EXPECT_EQ(form()->InputValue(serviceform::stepID), "geekai");

  // An unknown preset opens no form and goes to settings.
  h.Send(AddServicePresetRequestMsg{"no-such-preset"});
  h.RunTasks();
  EXPECT_EQ(root.ActiveScreen(), ScreenSettings);

  store::services::ServiceEntry entry{.ID = "work", .Name = "Work", .Transport = {.BaseURL = "https://w.example/v1"}};
  h.Send(EditServiceRequestMsg{entry});
  h.RunTasks();
  ASSERT_NE(form(), nullptr);
  // An edit request opens the form in edit mode, filled from the entry it carries.
  EXPECT_TRUE(form()->EditMode());
  EXPECT_EQ(form()->InputValue(serviceform::stepURL), "https://w.example/v1");
  h.Key("esc");  // Esc on the first step: back to the settings
  h.RunTasks();
  EXPECT_EQ(root.ActiveScreen(), ScreenSettings);

  // "[+ Add Service]": an empty form, where a built-in provider's identifier is taken.
  h.Send(NavMsg{ScreenServiceForm});
  h.RunTasks();
  ASSERT_NE(form(), nullptr);
  EXPECT_FALSE(form()->EditMode());
  h.Type("groq");
  h.Key("enter");
  h.RunTasks();
  // A new service cannot take a built-in provider's id; the form shows the error.
  EXPECT_EQ(form()->ErrorMsg(), "id \"groq\" already in use");
}

// A chat with a provider that needs no key, opened the usual way.
const screens::chat::Model* openChat(RootModel& root, ui::Headless& h) {
  // A key is stored first so picking nvidia goes straight to the model picker and then to a chat.
  EXPECT_FALSE(store::secrets::Set("nvidia", "nvapi-test"));
  h.Send(ProviderSelectedMsg{"nvidia"});
  h.RunTasks();
  h.Send(ModelSelectedMsg{"", "model-1", "Model One"});
  h.RunTasks();
  return dynamic_cast<const screens::chat::Model*>(&root.Active());
}

TEST_F(Root, SessionsOverTheChatReturnToTheSameChat) {
  RootModel root;
  ui::Headless h(root);
  start(root, h);
  auto* chatScreen = openChat(root, h);
  ASSERT_NE(chatScreen, nullptr);
  h.Type("draft text");
  // Ctrl+S over the chat opens the sessions list, whose way back is that chat.
  h.Key("ctrl+s");
  h.RunTasks();
  ASSERT_EQ(root.ActiveScreen(), ScreenSessions);
  auto* list = dynamic_cast<const screens::sessions::Model*>(&root.Active());
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(list->Loading()) << "the root loads the list";
  EXPECT_EQ(list->Back(), ScreenChat);
  // The resize arrives while the sessions screen is up; the kept chat must still get it.
  h.Resize(110, 35);
  h.Key("esc");
  h.RunTasks();
  ASSERT_EQ(root.ActiveScreen(), ScreenChat);
  EXPECT_EQ(&root.Active(), chatScreen) << "the same chat, not a new one";
  EXPECT_EQ(chatScreen->InputValue(), "draft text");
  EXPECT_EQ(ui::Width(h.View().substr(0, h.View().find('\n'))), 110) << "the kept chat heard the resize";

  // Leaving the chat with Esc is not a trip over it: the sessions screen it reaches goes
  // back to the welcome screen.
  h.Send(NavMsg{ScreenSessions});
  h.RunTasks();
  list = dynamic_cast<const screens::sessions::Model*>(&root.Active());
  ASSERT_NE(list, nullptr);
  // Reached without a chat underneath, the sessions list goes back to the welcome screen.
  EXPECT_EQ(list->Back(), ScreenWelcome);
  h.Key("esc");
  h.RunTasks();
  EXPECT_EQ(root.ActiveScreen(), ScreenWelcome);
}

TEST_F(Root, ResumingFromTheSessionsScreenOpensItsChat) {
  store::sessions::Session saved;
  saved.ProviderID = "dust";
  saved.ModelID = "agent-9";
  saved.Title = "old talk";
  saved.Messages = {{"user", "hello there", "", {}}, {"assistant", "hi", "", {}}};
  // Saving fills saved.ID, which the resumed chat must then carry.
  ASSERT_FALSE(store::sessions::Save(saved));
  RootModel root;
  ui::Headless h(root);
  start(root, h);
  h.Send(NavMsg{ScreenSessions});
  h.RunTasks();
  EXPECT_NE(h.Plain().find("old talk"), std::string::npos);
  h.Key("enter");
  h.RunTasks();
  auto* chatScreen = dynamic_cast<const screens::chat::Model*>(&root.Active());
  ASSERT_NE(chatScreen, nullptr);
  EXPECT_EQ(chatScreen->SessID(), saved.ID);
  EXPECT_EQ(chatScreen->History().size(), 2u);
  // The resumed chat takes the session's model and its two messages.
  EXPECT_EQ(root.ModelID(), "agent-9");
}

TEST_F(Root, MarkedWorkspaceFilesJoinTheChatContext) {
  auto dir = zelvik::testing::MakeTempDir("root-workspace");
  std::ofstream(dir / "main.go") << "package main";
  std::ofstream(dir / "util.py") << "def f(): pass";
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  // The destructor restores the working folder and removes the temporary one, even when an
  // assertion ends the test early.
  struct Restore {
    std::filesystem::path to, dir;
    ~Restore() {
      std::filesystem::current_path(to);
      std::filesystem::remove_all(dir);
    }
  } restore{previous, dir};

  RootModel root;
  ui::Headless h(root);
  start(root, h);
  auto* chatScreen = openChat(root, h);
  ASSERT_NE(chatScreen, nullptr);
  h.Key("ctrl+w");
  h.RunTasks();
  ASSERT_EQ(root.ActiveScreen(), ScreenWorkspace);
  // "a" marks both files, so after Esc the chat's context holds util.py's text and its last turn
  // names both files.
  h.Key("a");
  h.Key("esc");
  h.RunTasks();
  ASSERT_EQ(&root.Active(), chatScreen);
  ASSERT_FALSE(chatScreen->History().empty());
  EXPECT_NE(chatScreen->History().back().Content.find("// File: util.py\ndef f(): pass"), std::string::npos);
  EXPECT_NE(chatScreen->Turns().back().content.find("main.go, util.py"), std::string::npos)
      << chatScreen->Turns().back().content;

  // From the welcome menu the marked files wait for the next chat.
  h.Send(NavMsg{ScreenWelcome});
  h.Send(NavMsg{ScreenWorkspace});
  h.RunTasks();
  // "j" then space marks only util.py, which waits for the next chat opened from the welcome
  // screen.
  h.Key("j");
  h.Key(" ");
  h.Key("esc");
  h.RunTasks();
  EXPECT_EQ(root.ActiveScreen(), ScreenWelcome);
  auto* next = openChat(root, h);
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(next->History().size(), 1u);
  EXPECT_NE(next->History()[0].Content.find("// File: util.py"), std::string::npos);
  EXPECT_EQ(next->History()[0].Content.find("main.go"), std::string::npos);
  // Handed over once.
  auto* third = openChat(root, h);
  ASSERT_NE(third, nullptr);
  // The marked files are handed over once; a third chat starts empty.
  EXPECT_TRUE(third->History().empty());
}

TEST_F(Root, DoctorChecksTheRegisteredProviders) {
  RootModel root;
  ui::Headless h(root);
  start(root, h);
  // Nvidia's health check fails with a wrapped 401, which the doctor screen shows as a failed row
  // with that message.
  nvidia->health = [](const Context&) { return Error::Wrap(Error::New("401 unauthorized"), "list models"); };
  h.Send(NavMsg{ScreenDoctor});
  // The doctor screen is up before its checks run.
  ASSERT_EQ(root.ActiveScreen(), ScreenDoctor);
  h.RunTasks();
  auto* doctorScreen = dynamic_cast<const screens::doctor::Model*>(&root.Active());
  ASSERT_NE(doctorScreen, nullptr);
  ASSERT_EQ(doctorScreen->State(), screens::doctor::stateDone);
  ASSERT_EQ(doctorScreen->Results().size(), 1u) << "groq and dust are hidden beta providers";
  EXPECT_EQ(doctorScreen->Results()[0].providerID, "nvidia");
  EXPECT_FALSE(doctorScreen->Results()[0].ok);
  EXPECT_NE(h.Plain().find("✗  NVIDIA NIM"), std::string::npos);
  EXPECT_NE(h.Plain().find("list models: 401 unauthorized"), std::string::npos);
  EXPECT_NE(h.Plain().find("Диагностика — zelvik"), std::string::npos);
  h.Key("esc");
  h.RunTasks();
  EXPECT_EQ(root.ActiveScreen(), ScreenWelcome);

  // A hidden beta service whose key is stored is in use: checked too, in registry order.
  ASSERT_FALSE(store::secrets::Set("groq", "gsk-doctor"));
  h.Send(NavMsg{ScreenDoctor});
  h.RunTasks();
  doctorScreen = dynamic_cast<const screens::doctor::Model*>(&root.Active());
  ASSERT_NE(doctorScreen, nullptr);
  ASSERT_EQ(doctorScreen->Results().size(), 2u);
  EXPECT_EQ(doctorScreen->Results()[0].providerID, "groq");
  EXPECT_EQ(doctorScreen->Results()[1].providerID, "nvidia");
}

}  // namespace
}  // namespace zelvik::app
