/*
 * Fills the route table. Each row pairs an optional read (run off the loop, with its answer later
 * handed to the build as `given`), a build function and an Esc target. Builds take the shared
 * Routing by reference and change it as their screen's opening requires, clearing one-shot flags
 * and consuming pending state such as a resumed session or marked files. A build either returns a
 * screen with its first command or redirects to another screen, so detours such as chat → key
 * screen are expressed by the rows themselves. RouteFor looks a row up, and ProviderChosen starts
 * the way from a chosen provider to its models.
 */
#include "app/routes.h"

#include "app/keys.h"
#include "app/release.h"
#include "app/root_commands.h"
#include "app/screen_services.h"
#include "app/update.h"
#include "contract/registry.h"
#include "core/text.h"
#include "screens/apikey/apikey.h"
#include "screens/chat/chat.h"
#include "screens/modelpicker/modelpicker.h"
#include "screens/serviceform/serviceform.h"
#include "screens/servicepicker/servicepicker.h"
#include "screens/sessions/sessions.h"
#include "screens/skills/skills.h"
#include "screens/welcome/welcome.h"
#include "screens/workspace/workspace.h"
#include "store/secrets/secrets.h"

namespace zelvik::app {

using namespace screens;
using providers::SignIn;

namespace {

// No screen, just a target: the user is sent on to `target`, and `alongside` (e.g. a warm-up) is
// started as well.
Opened redirect(int target, ui::Cmd alongside = {}) { return Opened{nullptr, std::move(alongside), target}; }

template <class Screen>
Opened opened(std::shared_ptr<Screen> screen) {
  // Init is called here, so every screen built through this helper starts with its own command.
  auto init = screen->Init();
  return Opened{std::move(screen), std::move(init)};
}

providers::ProviderPtr chosenProvider(const Routing& r) { return providers::DefaultRegistry()->Get(r.providerID); }

std::string nameOf(const providers::ProviderPtr& provider, const std::string& id) {
  return provider ? provider->Name() : id;
}

// The chosen provider when it signs in this way, else the first registered one that does.
providers::ProviderPtr signingInProvider(const Routing& r, SignIn signIn) {
  auto provider = chosenProvider(r);
  if (provider && provider->GetTraits().signIn == signIn) return provider;
  // Falls back to any registered provider with that sign-in, which covers a chosen provider that
  // signs in some other way and the case where none is chosen.
  return providers::DefaultRegistry()->WithSignIn(signIn);
}

// ---- what rows read first ----

Read readKey(const Routing& r) {
  auto provider = chosenProvider(r);
  if (!provider || !provider->RequiresKey()) return {};
  // Returning an empty Read for a missing or keyless provider means there is nothing to read. The
  // id is copied in, so the read uses the provider chosen at navigation time, and a failed lookup
  // reads as an empty key, which keyMissing treats as missing.
  return [id = r.providerID]() -> ui::Msg {
    auto key = store::secrets::Get(providers::resolveKeyRef(id));
    return storedKey{key.ok() ? key.value : std::string()};
  };
}

Read readSettings(const Routing&) {
  return []() -> ui::Msg { return settings::LoadStored(); };
}

// True when the provider needs a key and `given` brings none.
bool keyMissing(const providers::ProviderPtr& provider, const ui::Msg& given) {
  if (!provider || !provider->RequiresKey()) return false;
  auto* key = given.As<storedKey>();
  // A message of another type, or a key of only spaces, counts as missing.
  return key == nullptr || text::TrimSpace(key->key).empty();
}

// ---- how rows build their screens ----

Opened buildWelcome(Routing& r, const ui::Msg&, int) {
  // The start-up hint is acted on once. Traced: "p" alone leaves modelID empty and goes through
  // ProviderChosen to p's model picker. "p/m" redirects to chat, unless p lists agents, in which
  // case m is dropped and the picker opens. An unregistered p with a model reaches chat, which
  // redirects back here, now with the hint consumed.
  if (!r.providerID.empty() && !r.hintConsumed) {
    r.hintConsumed = true;
    // Agents are picked from the service's list: a hint's model is not one to open.
    auto provider = chosenProvider(r);
    if (r.modelID.empty() || (provider && provider->GetTraits().modelsAreAgents)) {
      r.modelID.clear();
      return ProviderChosen(r);
    }
    return redirect(ScreenChat);
  }
  // Reaching welcome ends any pending key-then-chat detour.
  r.keyThenChat = false;
  return opened(std::make_shared<welcome::Model>(r.width, r.height, release::Version,
                                                 [] { return update::UpdateBanner(release::Version); }));
}

Opened buildWorkspace(Routing& r, const ui::Msg&, int back) {
  return opened(std::make_shared<workspace::Model>(r.width, r.height, back));
}

Opened buildServicePicker(Routing& r, const ui::Msg&, int back) {
  // Opening the picker clears the previous choice, so no provider, model or resumed session
  // carries into the next pick.
  r.providerID.clear();
  r.modelID.clear();
  r.modelName.clear();
  r.resumeSess.reset();
  r.keyThenChat = false;
  // Made once per run and then reused, so the picker keeps its state between visits; only its size
  // is refreshed. The static_cast below relies on servicePick holding a servicepicker::Model.
  if (!r.servicePick) {
    r.servicePick = std::make_shared<servicepicker::Model>(providers::DefaultRegistry(), r.width, r.height, back);
  }
  auto& picker = static_cast<servicepicker::Model&>(*r.servicePick);
  picker.SetSize(r.width, r.height);
  return Opened{r.servicePick, picker.Init()};
}

Opened buildSignIn(Routing& r, const ui::Msg& given, int back) {
  auto services = SignInServices(signingInProvider(r, SignIn::DeviceCode));
  return opened(
      std::make_shared<dustauth::Model>(std::move(services), r.width, r.height, given.Is<forceSignIn>(), back));
}

Opened buildAPIKey(Routing& r, const ui::Msg&, int back) {
  auto provider = chosenProvider(r);
  // An unregistered provider is shown by its id and gets no validator.
  auto screen = std::make_shared<apikey::Model>(r.providerID, nameOf(provider, r.providerID), r.width, r.height, back);
  if (provider) {
    screen->SetValidator(
        [provider](const Context& ctx, const std::string& key) { return provider->ValidateKey(ctx, key); });
  }
  return opened(std::move(screen));
}

Opened buildModelPicker(Routing& r, const ui::Msg& given, int back) {
  auto provider = chosenProvider(r);
  // Listing models without the key would only answer 401.
  if (keyMissing(provider, given)) return redirect(ScreenAPIKey);
  auto traits = provider ? provider->GetTraits() : providers::Traits{};
  // signInPassed lets exactly one picker through after a sign-in or setup screen reports done.
  // Clearing it sends the next visit through that screen again; e.g. a device-code provider keeps
  // redirecting to ScreenDustAuth until the flag is set.
  if (!r.signInPassed && traits.signIn == SignIn::DeviceCode) return redirect(ScreenDustAuth);
  if (!r.signInPassed && traits.signIn == SignIn::LocalProxy) return redirect(ScreenProxySetup);
  r.signInPassed = false;
  auto screen = std::make_shared<modelpicker::Model>(r.providerID, nameOf(provider, r.providerID), r.width, r.height,
                                                     traits.modelPageSize, back);
  if (auto check = providers::As<providers::ModelPreflight>(provider)) {
    screen->SetPreflight(
        [check](const Context& ctx, const std::string& model) { return check->PreflightModel(ctx, model); });
  }
  // The picker starts with the model listing instead of its own Init.
  return Opened{std::move(screen), loadModelsCmd(r.providerID)};
}

Opened buildChat(Routing& r, const ui::Msg& given, int back) {
  auto provider = chosenProvider(r);
  if (!provider) return redirect(ScreenWelcome);
  if (keyMissing(provider, given)) {
    // The key screen's back leads to welcome, and keyThenChat makes a saved key lead on to this
    // chat.
    r.prevScreen = ScreenWelcome;
    r.keyThenChat = true;
    return redirect(ScreenAPIKey);
  }
  // The stored key is handed to the provider only when the provider needs one.
  if (auto* key = given.As<storedKey>(); key && provider->RequiresKey()) GiveKey(provider, key->key);
  auto chatScreen = std::make_shared<chat::Model>(provider, r.modelID, r.modelName, r.width, r.height, back);
  if (r.resumeSess) chatScreen->LoadSession(*r.resumeSess);
  r.resumeSess.reset();
  auto init = chatScreen->Init();
  if (!r.pendingFiles.empty()) {
    // std::exchange empties pendingFiles, so the marked files reach only this chat. The chat's
    // command for them is batched with its Init.
    init = ui::Batch(std::move(init), chatScreen->Update(AddContextFilesMsg{std::exchange(r.pendingFiles, {})}));
  }
  return Opened{std::move(chatScreen), std::move(init)};
}

Opened buildSessions(Routing& r, const ui::Msg&, int back) {
  // The sessions screen starts by loading the saved sessions rather than with its Init.
  return Opened{std::make_shared<sessions::Model>(r.width, r.height, back), loadSessionsCmd()};
}

Opened buildSettings(Routing& r, const ui::Msg& given, int back) {
  auto* stored = given.As<settings::Stored>();
  return opened(std::make_shared<settings::Model>(r.width, r.height, stored ? *stored : settings::Stored{},
                                                  DustCLIServices(), back));
}

Opened buildDoctor(Routing& r, const ui::Msg&, int back) {
  return opened(std::make_shared<doctor::Model>(DoctorProbe(), release::Version, r.width, r.height, back));
}

// Empty, or filled from the preset or the entry the request carries.
Opened buildServiceForm(Routing& r, const ui::Msg& given, int) {
  using serviceform::Model;
  // A preset is checked before an entry; with neither, the form opens empty. The form is given no
  // Esc target.
  if (auto* preset = given.As<store::services::Preset>()) {
    return opened(std::make_shared<Model>(Model::NewFromPreset(FormServices(), *preset, r.width, r.height)));
  }
  if (auto* entry = given.As<store::services::ServiceEntry>()) {
    return opened(std::make_shared<Model>(Model::NewEdit(FormServices(), *entry, r.width, r.height)));
  }
  return opened(std::make_shared<Model>(Model::New(FormServices(), r.width, r.height)));
}

Opened buildProxySetup(Routing& r, const ui::Msg&, int back) {
  auto provider = signingInProvider(r, SignIn::LocalProxy);
  auto endpoint = providers::As<providers::Endpoint>(provider);
  // A provider that is not an Endpoint gives an empty base URL.
  return opened(std::make_shared<cliproxysetup::Model>(ProxySetupServices(provider),
                                                       endpoint ? endpoint->BaseURL() : "", back, r.width, r.height));
}

Opened buildSkills(Routing& r, const ui::Msg&, int back) {
  namespace skills = screens::skills;
  return opened(std::make_shared<skills::Model>(skills::DefaultServices(), r.width, r.height, back));
}

// ---- where Esc leads ----

int toNowhere(const Routing&) { return ScreenNone; }
int toWelcome(const Routing&) { return ScreenWelcome; }
int toPicker(const Routing&) { return ScreenServicePicker; }
int toSettings(const Routing&) { return ScreenSettings; }
// The screen the user came from, where one was noted; else the service picker.
int toPrevious(const Routing& r) { return r.prevScreen == ScreenNone ? ScreenServicePicker : r.prevScreen; }
// overChat means the screen went over a kept chat, which Esc shows again.
int toChatOrWelcome(const Routing& r) { return r.overChat ? ScreenChat : ScreenWelcome; }
// Decided by the screen in front at the moment this is evaluated: from settings, Esc returns
// there; from anywhere else, it goes to the service picker.
int toSettingsOrPicker(const Routing& r) { return r.activeID == ScreenSettings ? ScreenSettings : ScreenServicePicker; }

// clang-format off
const Route kRoutes[] = {
    // screen             over chat  reads first   built by            Esc leads to
    {ScreenWelcome,       false,     nullptr,      buildWelcome,       toNowhere},
    {ScreenWorkspace,     true,      nullptr,      buildWorkspace,     toChatOrWelcome},
    {ScreenServicePicker, false,     nullptr,      buildServicePicker, toWelcome},
    {ScreenDustAuth,      false,     nullptr,      buildSignIn,        toSettingsOrPicker},
    {ScreenAPIKey,        false,     nullptr,      buildAPIKey,        toPrevious},
    {ScreenModelPicker,   false,     readKey,      buildModelPicker,   toPicker},
    {ScreenChat,          false,     readKey,      buildChat,          toPrevious},
    {ScreenSessions,      true,      nullptr,      buildSessions,      toChatOrWelcome},
    {ScreenSettings,      false,     readSettings, buildSettings,      toWelcome},
    {ScreenDoctor,        false,     nullptr,      buildDoctor,        toWelcome},
    {ScreenServiceForm,   false,     nullptr,      buildServiceForm,   toSettings},
    {ScreenProxySetup,    false,     nullptr,      buildProxySetup,    toPrevious},
    {ScreenSkills,        false,     nullptr,      buildSkills,        toPicker},
};
// clang-format on

}  // namespace

const Route& RouteFor(int id) {
  for (const auto& route : kRoutes) {
    if (route.id == id) return route;
  }
  // Unknown ids, ScreenNone among them, get the welcome row.
  return kRoutes[0];
}

Opened ProviderChosen(const Routing& routing) {
  auto provider = chosenProvider(routing);
  // The warm-up is sent along with the redirect, so it runs while the model picker row makes its
  // own key and sign-in checks.
  bool warmUp = provider && provider->GetTraits().warmUpOnSelect;
  return redirect(ScreenModelPicker, warmUp ? initDustWarmupCmd(routing.providerID) : ui::Cmd());
}

}  // namespace zelvik::app
