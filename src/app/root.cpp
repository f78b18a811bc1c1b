/*
 * Drives the whole interface through RootModel: one screen is in front at a time, Update handles
 * the messages the root owns and passes the rest to that screen, and navigate builds each screen
 * and returns its start command. Store, registry and network work runs as ui::Cmd closures off the
 * loop, and their answer messages come back through Update to finish the step, so some screens
 * open only when their data arrives. providerID_, modelID_, the kept chat and several one-shot
 * flags carry state from screen to screen. The free commands list models, start and poll a local
 * server, and reach Dust capabilities.
 */
#include "app/root.h"

#include <thread>
#include <utility>

#include "app/diag.h"
#include "app/dust_tokens.h"
#include "app/keys.h"
#include "app/provider_factory.h"
#include "app/registration.h"
#include "app/release.h"
#include "app/update.h"
#include "core/text.h"
#include "net/client.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "providers/cliproxy/cliproxy.h"
#include "providers/dust/cli_bridge.h"
#include "providers/omniroute/omniroute.h"
#include "contract/registry.h"
#include "screens/apikey/apikey.h"
#include "screens/boot/boot.h"
#include "screens/chat/chat.h"
#include "screens/cliproxysetup/cliproxysetup.h"
#include "screens/doctor/doctor.h"
#include "screens/dustauth/dustauth.h"
#include "screens/modelpicker/modelpicker.h"
#include "screens/serviceform/serviceform.h"
#include "screens/servicepicker/servicepicker.h"
#include "screens/sessions/sessions.h"
#include "screens/settings/settings.h"
#include "screens/skills/skills.h"
#include "screens/welcome/welcome.h"
#include "screens/workspace/workspace.h"
#include "store/prefs/prefs.h"
#include "store/secrets/secrets.h"
#include "store/services/presets.h"
#include "store/sessions/history.h"
#include "ui/runtime/events.h"
#include "ui/style/frame.h"
#include "ui/theme/palette.h"

namespace zelvik::app {

using namespace screens;

namespace {

// Reads the stored API key of a provider ("" when absent or unreadable) off the loop; the
// answer says what it was read for.
ui::Cmd loadKeyCmd(const std::string& providerID, storedKeyMsg::Purpose purpose) {
  return ui::Cmd([providerID, purpose]() -> ui::Msg {
    // The key is looked up under the provider's resolved key reference, not under the bare
    // identifier.
    auto key = store::secrets::Get(providers::resolveKeyRef(providerID));
    return storedKeyMsg{providerID, key.ok() ? key.value() : std::string(), purpose};
  });
}

// Writes the key off the loop; the answer carries both the key and the store's error, so Update
// hands the key to the provider only after a successful save.
ui::Cmd saveKeyCmd(const std::string& providerID, const std::string& key) {
  return ui::Cmd([providerID, key]() -> ui::Msg {
    return keyStoredMsg{providerID, key, store::secrets::Set(providers::resolveKeyRef(providerID), key)};
  });
}

// What the settings screen shows from the stores, read off the loop before it opens.
struct settingsStoredMsg {
  // Everything the settings screen needs from the stores, gathered before the screen is built.
  settings::Stored stored;
};

// Navigating to settings returns only this command; Update builds and activates the settings
// screen when the answer arrives, so the previous screen stays in front until then.
ui::Cmd loadSettingsCmd() {
  return ui::Cmd([]() -> ui::Msg { return settingsStoredMsg{settings::LoadStored()}; });
}

// Rebuilds the registry from services.json off the loop.
ui::Cmd reloadProvidersCmd(bool thenPicker) {
  return ui::Cmd([thenPicker]() -> ui::Msg {
    // Swaps in a new default registry; the answer tells Update whether to go on to the service
    // picker, and Update drops the cached picker built over the old registry.
    ReloadProviders();
    return providersReloadedMsg{thenPicker};
  });
}

// Sessions for the service picker and the sessions screen.
ui::Cmd loadSessionsCmd() {
  return ui::Cmd([]() -> ui::Msg {
    auto list = store::sessions::List();
    // A failed listing still produces a message: an empty list plus the error for the screen to
    // show.
    return SessionsLoadedMsg{std::move(list).value_or({}), list.error()};
  });
}

// What the service form reaches outside itself: services.json, the secrets store, the
// registry (built-in identifiers are not free) and the provider factory.
serviceform::Services formServices() {
  auto services = serviceform::StoreServices();
  // An identifier counts as built-in only when the current registry has it and it is not a custom
  // registration, so a custom service's identifier is not reported as taken here.
  services.isBuiltIn = [](const std::string& id) {
    auto registry = providers::DefaultRegistry();
    return registry->Get(id) != nullptr && !registry->IsCustom(id);
  };
  // A non-empty key from the form overrides the stored one; an empty one falls back to the stored
  // key.
  services.buildProvider = [](const store::services::ServiceEntry& entry, const std::string& key) {
    return BuildProviderWithKey(entry, key);
  };
  return services;
}

// The doctor screen's checks: the console doctor's probe over the registry in force.
doctor::Probe doctorProbe() {
  return [](const Context& ctx) {
    auto registry = providers::DefaultRegistry();
    std::vector<doctor::checkResult> out;
    // Each provider is checked with a ten-second limit over whatever registry is the default when
    // the probe runs; the message prefers the Error value and falls back to the plain text.
    for (auto& r : diag::RunAll(*registry, std::chrono::seconds(10), ctx)) {
      out.push_back({r.ProviderID, r.Name, r.OK, r.Latency, registry->IsCustom(r.ProviderID),
                     r.Err ? r.Err.Message() : r.ErrMsg});
    }
    return out;
  };
}

}  // namespace

// The address of the registered omniroute provider, or the default address when that identifier is
// missing or is not an omniroute provider.
std::string RootModel::OmniRouteAddress() {
  auto router =
      std::dynamic_pointer_cast<providers::omniroute::Provider>(providers::DefaultRegistry()->Get("omniroute"));
  return router ? router->URL() : providers::omniroute::DefaultURL();
}

std::string RootModel::StoredTheme() { return store::prefs::GetTheme(); }

// Applies the stored theme and splits the start-up hint into provider and model.
RootModel::RootModel(const std::string& hint, const std::string& stored) {
  if (!stored.empty()) {
    // A stored name that matches no known palette is ignored, leaving the current theme in place.
    for (const auto& palette : theme::Themes()) {
      if (palette.Name == stored) theme::SetTheme(stored);
    }
  }
  active_ = std::make_shared<boot::Model>();
  activeID_ = 0;
  // Without a start-up hint there is nothing to act on: a provider chosen later must not
  // send the first visit to the welcome screen on into that provider's chat.
  hintConsumed_ = hint.empty();
  if (!hint.empty()) {
    // For "p/m" the provider is "p" and the model "m"; for "p" alone, substr(0, npos) takes the
    // whole hint and the model stays empty.
    auto slash = hint.find('/');
    providerID_ = hint.substr(0, slash);
    if (slash != std::string::npos) modelID_ = hint.substr(slash + 1);
  }
}

// Only the boot screen's Init runs here; every later screen is initialised as it is activated.
ui::Cmd RootModel::Init() { return active_->Init(); }

// No screen's frame is ever larger than the terminal, whatever the screen drew.
std::string RootModel::View() const { return ui::FitFrame(active_->View(), width_, height_); }

// A prevScreen_ of 0 means nothing was recorded, so back goes to the service picker.
int RootModel::backTarget() const { return prevScreen_ == 0 ? ScreenServicePicker : prevScreen_; }

// Swaps the screen in front and returns the command the caller got from the new screen's Init.
ui::Cmd RootModel::activate(std::shared_ptr<ui::Model> screen, int id, ui::Cmd init) {
  active_ = std::move(screen);
  activeID_ = id;
  return init;
}

// Messages the root handles are matched in order and the first match wins; anything else goes to
// the screen in front, and also to a chat kept aside unless it is input or a list meant for the
// front screen.
ui::Cmd RootModel::Update(const ui::Msg& msg) {
  if (auto* resumed = msg.As<SessionResumedMsg>()) {
    providerID_ = resumed->Session.ProviderID;
    modelID_ = resumed->Session.ModelID;
    // The model identifier also serves as the shown name, and prevScreen_ makes back from the chat
    // return to the sessions list.
    modelName_ = resumed->Session.ModelID;
    resumeSess_ = resumed->Session;
    prevScreen_ = ScreenSessions;
    return navigate(ScreenChat);
  }
  if (auto* selected = msg.As<ProviderSelectedMsg>()) {
    providerID_ = selected->ProviderID;
    return selectProvider();
  }
  if (auto* stored = msg.As<storedKeyMsg>()) {
    // An answer for a provider the user has since left is stale.
    if (stored->providerID != providerID_) return {};
    // For a chat, openChat decides what to do with the key, including a blank one.
    if (stored->purpose == storedKeyMsg::Purpose::Chat) return openChat(stored->key);
    // On selection, a blank or whitespace-only key leads to the key screen, otherwise on to the
    // model list.
    if (text::TrimSpace(stored->key).empty()) return navigate(ScreenAPIKey);
    return afterProviderSelected();
  }
  if (auto* request = msg.As<AddServicePresetRequestMsg>()) {
    auto preset = store::services::GetPreset(request->PresetID);
    // An unknown preset identifier falls back to the settings screen.
    if (!preset) return navigate(ScreenSettings);
    auto form = std::make_shared<serviceform::Model>(
        serviceform::Model::NewFromPreset(formServices(), *preset, width_, height_));
    auto init = form->Init();
    return activate(std::move(form), ScreenServiceForm, std::move(init));
  }
  if (auto* start = msg.As<StartServerMsg>()) return startLocalServerCmd(start->ProviderID);
  if (msg.Is<serviceform::CancelMsg>()) return navigate(ScreenSettings);
  if (auto* poll = msg.As<healthPollMsg>()) {
    // A successful poll loads the models; a failed one schedules the next poll, whose attempt
    // number healthPollCmd has already advanced.
    if (poll->success) return loadModelsCmd(poll->providerID);
    return healthPollCmd(poll->providerID, poll->attempt);
  }
  if (auto* size = msg.As<ui::WindowSizeMsg>()) {
    width_ = size->width;
    height_ = size->height;
    // A chat kept aside gets the new size as well, so it fits when it comes back.
    if (keptChat_) return ui::Batch(active_->Update(msg), keptChat_->Update(msg));
    return active_->Update(msg);
  }
  // The Dust warm-up and agent-switch answers stop here and reach no screen.
  if (msg.Is<dustSwitchMsg>() || msg.Is<dustWarmupMsg>()) return {};
  if (auto* nav = msg.As<NavMsg>()) {
    // Going back to the chat from the sessions screen restores the kept chat instead of building a
    // new one.
    if (nav->Screen == ScreenChat && keptChat_ && activeID_ == ScreenSessions) return returnToChat({});
    return navigate(nav->Screen);
  }
  if (auto* aside = msg.As<OverChatMsg>()) {
    // The chat is kept only when it is in front; navigate then keeps it for the sessions and
    // workspace screens and drops it for any other.
    if (activeID_ == ScreenChat) keptChat_ = active_;
    return navigate(aside->Screen);
  }
  if (auto* done = msg.As<WorkspaceDoneMsg>()) {
    if (done->Back == ScreenChat && keptChat_) return returnToChat(done->Files);
    // Files chosen with no chat to return to wait in pendingFiles_ until openChat adds them to the
    // next chat.
    pendingFiles_ = done->Files;
    return navigate(ScreenWelcome);
  }
  if (msg.Is<RetryModelsMsg>()) return loadModelsCmd(providerID_);
  if (msg.Is<DustSwitchWorkspaceMsg>()) {
    providerID_ = "dust";
    auto screen =
        std::make_shared<dustauth::Model>(dustauth::ServicesFor(DustAuth()), width_, height_, true, ScreenSettings);
    auto init = screen->Init();
    return activate(std::move(screen), ScreenDustAuth, std::move(init));
  }
  if (auto* request = msg.As<EditServiceRequestMsg>()) {
    // An entry without an identifier cannot be edited, so the settings screen opens instead.
    if (request->Entry.ID.empty()) return navigate(ScreenSettings);
    auto form = std::make_shared<serviceform::Model>(
        serviceform::Model::NewEdit(formServices(), request->Entry, width_, height_));
    auto init = form->Init();
    return activate(std::move(form), ScreenServiceForm, std::move(init));
  }
  // A saved service form rebuilds the registry and then opens the service picker.
  if (msg.Is<serviceform::DoneMsg>()) return reloadProvidersCmd(true);
  if (auto* loaded = msg.As<settingsStoredMsg>()) {
    auto screen = std::make_shared<settings::Model>(width_, height_, loaded->stored,
                                                    settings::DustCLI{providers::dust::CLIStatus, LogoutDust});
    auto init = screen->Init();
    return activate(std::move(screen), ScreenSettings, std::move(init));
  }
  if (auto* reloaded = msg.As<providersReloadedMsg>()) {
    // The cached picker holds the old registry, so it is dropped and rebuilt the next time the
    // picker opens.
    servicePick_.reset();
    if (reloaded->thenPicker) return navigate(ScreenServicePicker);
    return {};
  }
  if (auto* request = msg.As<APIKeyRequestMsg>()) {
    // Asked for from settings: back from the key screen returns to settings, and a saved key leads
    // to the model list rather than a chat.
    providerID_ = request->ProviderID;
    prevScreen_ = ScreenSettings;
    keyThenChat_ = false;
    return navigate(ScreenAPIKey);
  }
  if (auto* saved = msg.As<KeySavedMsg>()) {
    // The key is written to the store first; the provider gets it only in the keyStoredMsg answer.
    return saveKeyCmd(saved->ProviderID, saved->Key);
  }
  if (auto* stored = msg.As<keyStoredMsg>()) {
    // A key that cannot be stored would vanish at the next start: the key screen stays
    // and shows why.
    if (stored->err) return active_->Update(KeyStoreFailedMsg{stored->providerID, stored->err});
    // The registered provider gets the key even when the user has moved on, so it is in force for
    // the rest of the run.
    auto provider = providers::DefaultRegistry()->Get(stored->providerID);
    GiveKey(provider, stored->key);
    if (stored->providerID != providerID_ || activeID_ != ScreenAPIKey) return {};  // the user has moved on
    // std::exchange clears the flag on both paths; with a model already chosen the chat opens
    // directly, otherwise the model list follows.
    if (std::exchange(keyThenChat_, false) && !modelID_.empty()) return openChat(stored->key);
    return navigate(ScreenModelPicker);
  }
  // Reloads without navigating; the cached picker is still dropped when the answer arrives.
  if (msg.Is<ServiceRegistryChangedMsg>()) return reloadProvidersCmd(false);
  if (msg.Is<AddServiceRequestMsg>()) return navigate(ScreenServiceForm);
  if (auto* chosen = msg.As<ModelSelectedMsg>()) {
    modelID_ = chosen->ModelID;
    modelName_ = chosen->ModelName;
    resumeSess_.reset();
    prevScreen_ = ScreenServicePicker;
    // A newly chosen Dust agent starts a fresh conversation: the provider's state is reset, the
    // chat opens and the agent switch runs alongside.
    if (providerID_ == "dust") {
      auto provider = providers::DefaultRegistry()->Get("dust");
      if (auto resetter = providers::As<providers::ConversationState>(provider)) resetter->ResetConversation();
      return ui::Batch(navigate(ScreenChat), switchDustAgentCmd("dust", chosen->ModelID));
    }
    return navigate(ScreenChat);
  }
  if (msg.Is<dustauth::DoneMsg>()) {
    // Lets the next model-picker navigation pass the Dust sign-in gate once; navigate clears the
    // flag as it passes.
    dustAuthOK_ = true;
    return navigate(ScreenModelPicker);
  }
  if (msg.Is<cliproxysetup::DoneMsg>()) {
    cliproxyOK_ = true;
    return navigate(ScreenModelPicker);
  }
  if (msg.Is<DustLoginRequestMsg>()) {
    providerID_ = "dust";
    prevScreen_ = ScreenSettings;
    return navigate(ScreenDustAuth);
  }
  // Ctrl+C quits from any screen, but only after every root message above has been matched.
  if (auto* key = msg.As<ui::KeyMsg>(); key && key->name == "ctrl+c") return ui::Cmd::Quit();
  // The chat kept aside goes on with its timers and saves; input and the lists meant for
  // the screen in front are not its business.
  if (keptChat_ && !msg.Is<ui::KeyMsg>() && !msg.Is<ui::MouseMsg>() && !msg.Is<SessionsLoadedMsg>() &&
      !msg.Is<workspace::filesLoadedMsg>()) {
    return ui::Batch(active_->Update(msg), keptChat_->Update(msg));
  }
  return active_->Update(msg);
}

// Moves the kept chat back in front under the chat identifier, sends it the current size and, when
// files were chosen, adds them as context.
ui::Cmd RootModel::returnToChat(const std::vector<std::string>& files) {
  auto chatScreen = std::move(keptChat_);
  keptChat_.reset();
  active_ = chatScreen;
  activeID_ = ScreenChat;
  auto cmd = chatScreen->Update(ui::WindowSizeMsg{width_, height_});
  if (!files.empty()) cmd = ui::Batch(std::move(cmd), chatScreen->Update(AddContextFilesMsg{files}));
  return cmd;
}

// Only a provider that needs a key triggers a stored-key read; a keyless or unknown provider goes
// straight on.
ui::Cmd RootModel::selectProvider() {
  auto provider = providers::DefaultRegistry()->Get(providerID_);
  if (provider && provider->RequiresKey()) return loadKeyCmd(providerID_, storedKeyMsg::Purpose::Select);
  return afterProviderSelected();
}

ui::Cmd RootModel::afterProviderSelected() {
  // Dust's warm-up runs alongside the opening of the model list.
  if (providerID_ == "dust") return ui::Batch(navigate(ScreenModelPicker), initDustWarmupCmd("dust"));
  return navigate(ScreenModelPicker);
}

// Opens the chat for providerID_ and modelID_; an unknown provider returns to welcome, and a keyed
// provider with a blank key goes to the key screen with keyThenChat_ set, so saving the key opens
// the chat.
ui::Cmd RootModel::openChat(const std::string& key) {
  auto provider = providers::DefaultRegistry()->Get(providerID_);
  if (!provider) return navigate(ScreenWelcome);
  if (provider->RequiresKey()) {
    if (text::TrimSpace(key).empty()) {
      prevScreen_ = ScreenWelcome;
      keyThenChat_ = true;
      return navigate(ScreenAPIKey);
    }
    // The provider gets the key read for this chat before the chat screen is built.
    GiveKey(provider, key);
  }
  auto chatScreen = std::make_shared<chat::Model>(provider, modelID_, modelName_, width_, height_, backTarget());
  // A resumed session is loaded before Init, and resumeSess_ is cleared after activation, so it
  // applies to this chat only.
  if (resumeSess_) chatScreen->LoadSession(*resumeSess_);
  auto init = chatScreen->Init();
  if (!pendingFiles_.empty()) {
    // Files picked before any chat existed are added to this chat once and then cleared.
    init = ui::Batch(std::move(init), chatScreen->Update(AddContextFilesMsg{pendingFiles_}));
    pendingFiles_.clear();
  }
  auto cmd = activate(std::move(chatScreen), ScreenChat, std::move(init));
  resumeSess_.reset();
  return cmd;
}

// Builds and activates the screen for target; some targets are redirected (the Dust and proxy
// gates, the start-up hint), and settings opens only when its stored data arrives.
ui::Cmd RootModel::navigate(int target) {
  // The sessions and workspace screens opened from the chat return to it; any other way
  // on leaves that chat behind.
  bool overChat = (target == ScreenSessions || target == ScreenWorkspace) && keptChat_;
  if (!overChat) keptChat_.reset();
  // Screens opened over a kept chat return to it; the others return to welcome.
  int back = overChat ? ScreenChat : ScreenWelcome;
  switch (target) {
    case ScreenWorkspace: {
      auto screen = std::make_shared<workspace::Model>(width_, height_, back);
      auto init = screen->Init();
      return activate(std::move(screen), ScreenWorkspace, std::move(init));
    }
    case ScreenServicePicker: {
      // The picker starts a fresh choice: provider, model, resumed session and the key-then-chat
      // intent are all cleared.
      providerID_.clear();
      modelID_.clear();
      modelName_.clear();
      resumeSess_.reset();
      keyThenChat_ = false;
      // The picker is built once per registry, reused afterwards and resized on each visit.
      if (!servicePick_) {
        servicePick_ = std::make_shared<servicepicker::Model>(providers::DefaultRegistry(), width_, height_);
      }
      // servicePick_ is only ever assigned a servicepicker::Model, which is what the static_cast
      // relies on.
      auto& picker = static_cast<servicepicker::Model&>(*servicePick_);
      picker.SetSize(width_, height_);
      return activate(servicePick_, ScreenServicePicker, picker.Init());
    }
    case ScreenDustAuth: {
      // Opened from the settings screen, Esc returns there; otherwise to the service picker.
      int back = activeID_ == ScreenSettings ? ScreenSettings : ScreenServicePicker;
      auto screen = std::make_shared<dustauth::Model>(dustauth::ServicesFor(DustAuth()), width_, height_, false, back);
      auto init = screen->Init();
      return activate(std::move(screen), ScreenDustAuth, std::move(init));
    }
    case ScreenAPIKey: {
      auto provider = providers::DefaultRegistry()->Get(providerID_);
      // Shows the provider's name, or its identifier when it is not registered; without a provider
      // no key validator is set.
      auto screen = std::make_shared<apikey::Model>(providerID_, provider ? provider->Name() : providerID_, width_,
                                                    height_, backTarget());
      if (provider) {
        screen->SetValidator(
            [provider](const Context& ctx, const std::string& key) { return provider->ValidateKey(ctx, key); });
      }
      auto init = screen->Init();
      return activate(std::move(screen), ScreenAPIKey, std::move(init));
    }
    case ScreenModelPicker: {
      // The Dust and proxy providers first pass through sign-in or setup; their Done messages set
      // the flag and come back here, where it is cleared so the next visit asks again.
      if (providerID_ == "dust" && !dustAuthOK_) return navigate(ScreenDustAuth);
      if (providerID_ == "cliproxy" && !cliproxyOK_) return navigate(ScreenProxySetup);
      dustAuthOK_ = false;
      cliproxyOK_ = false;
      auto provider = providers::DefaultRegistry()->Get(providerID_);
      auto screen =
          std::make_shared<modelpicker::Model>(providerID_, provider ? provider->Name() : providerID_, width_, height_);
      // Models are checked before use only for providers with the ModelPreflight capability.
      if (auto check = providers::As<providers::ModelPreflight>(provider)) {
        screen->SetPreflight(
            [check](const Context& ctx, const std::string& model) { return check->PreflightModel(ctx, model); });
      }
      // Models load off the loop, and the picker receives the ModelsLoadedMsg answer.
      return activate(std::move(screen), ScreenModelPicker, loadModelsCmd(providerID_));
    }
    case ScreenChat: {
      auto provider = providers::DefaultRegistry()->Get(providerID_);
      if (!provider) return navigate(ScreenWelcome);
      // A keyed provider waits for its stored key; the storedKeyMsg with Purpose::Chat then calls
      // openChat.
      if (provider->RequiresKey()) return loadKeyCmd(providerID_, storedKeyMsg::Purpose::Chat);
      return openChat("");
    }
    case ScreenSessions:
      return activate(std::make_shared<sessions::Model>(width_, height_, back), ScreenSessions, loadSessionsCmd());
    case ScreenSettings:
      // Not activated yet: the answer of loadSettingsCmd builds and activates the settings screen.
      return loadSettingsCmd();
    case ScreenDoctor: {
      auto screen = std::make_shared<doctor::Model>(doctorProbe(), release::Version, width_, height_, ScreenWelcome);
      auto init = screen->Init();
      return activate(std::move(screen), ScreenDoctor, std::move(init));
    }
    case ScreenServiceForm: {
      auto form = std::make_shared<serviceform::Model>(serviceform::Model::New(formServices(), width_, height_));
      auto init = form->Init();
      return activate(std::move(form), ScreenServiceForm, std::move(init));
    }
    case ScreenProxySetup: {
      // The registered provider's address and credentials; the defaults when it is absent.
      auto provider = providers::DefaultRegistry()->Get("cliproxy");
      auto proxy = std::dynamic_pointer_cast<providers::cliproxy::Provider>(provider);
      // Without a registered cliproxy provider a manager with default settings is used, and the
      // address is empty when the provider exposes no Endpoint.
      auto manager =
          proxy ? proxy->GetManager() : std::make_shared<providers::cliproxy::Manager>(providers::cliproxy::Settings{});
      auto url = providers::As<providers::Endpoint>(provider);
      auto screen = std::make_shared<cliproxysetup::Model>(cliproxysetup::ServicesFor(manager),
                                                           url ? url->BaseURL() : "", backTarget(), width_, height_);
      auto init = screen->Init();
      return activate(std::move(screen), ScreenProxySetup, std::move(init));
    }
    case ScreenSkills: {
      auto screen = std::make_shared<screens::skills::Model>(screens::skills::DefaultServices(), width_, height_);
      auto init = screen->Init();
      return activate(std::move(screen), ScreenSkills, std::move(init));
    }
    case ScreenWelcome:
    default: {
      // The start-up hint is acted on once: a provider without a model, or Dust, goes through
      // selection as if picked, while a provider with a model opens the chat directly.
      if (!providerID_.empty() && !hintConsumed_) {
        hintConsumed_ = true;
        if (modelID_.empty() || providerID_ == "dust") {
          // As if chosen in the service picker: a provider without its key asks for it
          // before listing models that would only answer 401.
          modelID_.clear();
          return selectProvider();
        }
        return navigate(ScreenChat);
      }
      // Reaching welcome drops any pending key-then-chat intent.
      keyThenChat_ = false;
      auto welcome = std::make_shared<welcome::Model>(width_, height_, release::Version,
                                                      [] { return update::UpdateBanner(release::Version); });
      auto init = welcome->Init();
      return activate(std::move(welcome), ScreenWelcome, std::move(init));
    }
  }
}

// Lists the models off the loop with a background context and no deadline; an unknown provider or
// a failed listing yields an empty list with the error.
ui::Cmd loadModelsCmd(const std::string& providerID) {
  return ui::Cmd([providerID]() -> ui::Msg {
    auto provider = providers::DefaultRegistry()->Get(providerID);
    if (!provider) return ModelsLoadedMsg{{}, Error::New("провайдер " + text::Quote(providerID) + " не найден")};
    auto models = provider->ListModels(Context::Background());
    return ModelsLoadedMsg{std::move(models).value_or({}), models.error()};
  });
}

// Only omniroute has a start command; any other identifier gets an empty line, which
// startLocalServerCmd reports as an error.
std::string defaultStartCmd(const std::string& providerID) {
  if (providerID == "omniroute") return "omniroute --no-open";
  return "";
}

ui::Cmd startLocalServerCmd(const std::string& providerID) {
  return ui::Cmd([providerID]() -> ui::Msg {
    auto line = defaultStartCmd(providerID);
    if (line.empty()) return ServerLaunchErrMsg{"команда запуска для " + providerID + " не задана"};
    // The line is split into words that become argv; the first word is the program named in the
    // launch error.
    auto words = text::Fields(line);
    if (words.empty()) return ServerLaunchErrMsg{"пустая команда запуска"};
    platform::ProcessOptions options;
    options.argv = words;
    // The server is started detached, and polling begins at attempt 0.
    auto started = platform::StartDetached(options);
    if (!started.ok()) {
      return ServerLaunchErrMsg{words[0] + " не установлен или недоступен: " + started.error().Message()};
    }
    return healthPollMsg{providerID, 0, false};
  });
}

// Each poll sleeps for pause first, then queries the omniroute address; failed polls run attempts
// 0 to 29, and the call with attempt 30 gives up after its sleep without querying.
ui::Cmd healthPollCmd(const std::string& providerID, int attempt, std::chrono::milliseconds pause) {
  return ui::Cmd([providerID, attempt, pause]() -> ui::Msg {
    std::this_thread::sleep_for(pause);
    if (attempt >= 30) {
      return ServerLaunchErrMsg{"omniroute не стартовал за 15 с — проверьте установку или порт 20128"};
    }
    auto [ctx, cancel] = Context::WithTimeout(Context::Background(), std::chrono::milliseconds(400));
    net::Request request;
    request.url = RootModel::OmniRouteAddress() + "/v1/models";
    auto response = net::Client().Do(ctx, request, 64 * 1024);
    cancel();
    // Any answer below 500 counts as up, so even a 4xx proves the server is listening; a transport
    // failure or a 5xx means try again.
    if (response.ok() && response.value().status < 500) return healthPollMsg{providerID, attempt, true};
    return healthPollMsg{providerID, attempt + 1, false};
  });
}

namespace {
// Runs one call against a provider's capability with an 8-second deadline; an unknown provider is
// an error, and a provider without the capability returns no error and makes no call.
template <class Capability, class Call>
Error callDust(const std::string& providerID, Call call) {
  auto provider = providers::DefaultRegistry()->Get(providerID);
  if (!provider) return Error::New("provider " + text::Quote(providerID) + " not found");
  auto capable = providers::As<Capability>(provider);
  if (!capable) return {};
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), std::chrono::seconds(8));
  auto err = call(*capable, ctx);
  cancel();
  return err;
}
}  // namespace

ui::Cmd initDustWarmupCmd(const std::string& providerID) {
  return ui::Cmd([providerID]() -> ui::Msg {
    // The warm-up error travels in dustWarmupMsg, which Update drops.
    return dustWarmupMsg{callDust<providers::Warmable>(
        providerID, [](providers::Warmable& w, const Context& ctx) { return w.Warmup(ctx); })};
  });
}

ui::Cmd switchDustAgentCmd(const std::string& providerID, const std::string& agentID) {
  return ui::Cmd([providerID, agentID]() -> ui::Msg {
    return dustSwitchMsg{callDust<providers::Agents>(
        providerID, [&](providers::Agents& s, const Context& ctx) { return s.SwitchAgent(ctx, agentID); })};
  });
}

}  // namespace zelvik::app
