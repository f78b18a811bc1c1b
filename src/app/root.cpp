#include "app/root.h"

#include <utility>

#include "app/keys.h"
#include "contract/registry.h"
#include "screens/boot/boot.h"
#include "screens/workspace/workspace.h"
#include "store/prefs/prefs.h"
#include "store/services/presets.h"
#include "ui/runtime/events.h"
#include "ui/style/frame.h"
#include "ui/theme/palette.h"

namespace zelvik::app {

using namespace screens;

std::string RootModel::StoredTheme() { return store::prefs::GetTheme(); }

RootModel::RootModel(const std::string& hint, const std::string& stored) {
  if (!stored.empty()) {
    for (const auto& palette : theme::Themes()) {
      if (palette.Name == stored) theme::SetTheme(stored);
    }
  }
  active_ = std::make_shared<boot::Model>();
  // Without a start-up hint there is nothing to act on: a provider chosen later must not
  // send the first visit to the welcome screen on into that provider's chat.
  routing_.hintConsumed = hint.empty();
  if (!hint.empty()) {
    auto slash = hint.find('/');
    routing_.providerID = hint.substr(0, slash);
    if (slash != std::string::npos) routing_.modelID = hint.substr(slash + 1);
  }
}

ui::Cmd RootModel::Init() { return active_->Init(); }

// No screen's frame is ever larger than the terminal, whatever the screen drew.
std::string RootModel::View() const { return ui::FitFrame(active_->View(), routing_.width, routing_.height); }

template <class M, ui::Cmd (RootModel::*Handle)(const M&)>
RootModel::Handler RootModel::on() {
  return Handler{[](const ui::Msg& msg) { return msg.Is<M>(); },
                 [](RootModel& root, const ui::Msg& msg) { return (root.*Handle)(*msg.As<M>()); }};
}

const std::vector<RootModel::Handler>& RootModel::handlers() {
  static const std::vector<Handler> table = {
      on<ui::WindowSizeMsg, &RootModel::onWindowSize>(),
      on<NavMsg, &RootModel::onNav>(),
      on<OverChatMsg, &RootModel::onOverChat>(),
      on<WorkspaceDoneMsg, &RootModel::onWorkspaceDone>(),
      on<routeReadMsg, &RootModel::onRouteRead>(),
      on<SessionResumedMsg, &RootModel::onSessionResumed>(),
      on<ProviderSelectedMsg, &RootModel::onProviderSelected>(),
      on<ModelSelectedMsg, &RootModel::onModelSelected>(),
      on<dustauth::DoneMsg, &RootModel::onSignInDone>(),
      on<cliproxysetup::DoneMsg, &RootModel::onSignInDone>(),
      on<StartServerMsg, &RootModel::onStartServer>(),
      on<healthPollMsg, &RootModel::onHealthPoll>(),
      on<dustWarmupMsg, &RootModel::onDropped>(),
      on<dustSwitchMsg, &RootModel::onDropped>(),
      on<RetryModelsMsg, &RootModel::onRetryModels>(),
      on<KeySavedMsg, &RootModel::onKeySaved>(),
      on<keyStoredMsg, &RootModel::onKeyStored>(),
      on<APIKeyRequestMsg, &RootModel::onAPIKeyRequest>(),
      on<DustLoginRequestMsg, &RootModel::onDustLoginRequest>(),
      on<DustSwitchWorkspaceMsg, &RootModel::onDustSwitchWorkspace>(),
      on<AddServiceRequestMsg, &RootModel::onAddService>(),
      on<AddServicePresetRequestMsg, &RootModel::onAddServicePreset>(),
      on<EditServiceRequestMsg, &RootModel::onEditService>(),
      on<serviceform::DoneMsg, &RootModel::onFormDone>(),
      on<serviceform::CancelMsg, &RootModel::onFormCancel>(),
      on<ServiceRegistryChangedMsg, &RootModel::onRegistryChanged>(),
      on<providersReloadedMsg, &RootModel::onProvidersReloaded>(),
  };
  return table;
}

ui::Cmd RootModel::Update(const ui::Msg& msg) {
  // Ctrl+C ends the program from every screen, before any screen sees it.
  if (auto* key = msg.As<ui::KeyMsg>(); key && key->name == "ctrl+c") return ui::Cmd::Quit();
  for (const auto& handler : handlers()) {
    if (handler.matches(msg)) return handler.handle(*this, msg);
  }
  return forward(msg);
}

ui::Cmd RootModel::forward(const ui::Msg& msg) {
  // The chat kept aside goes on with its timers and saves; input and the lists meant for
  // the screen in front are not its business.
  if (keptChat_ && !msg.Is<ui::KeyMsg>() && !msg.Is<ui::MouseMsg>() && !msg.Is<SessionsLoadedMsg>() &&
      !msg.Is<workspace::filesLoadedMsg>()) {
    return ui::Batch(active_->Update(msg), keptChat_->Update(msg));
  }
  return active_->Update(msg);
}

// ---- navigation ----

ui::Cmd RootModel::navigate(int target, const ui::Msg& given) {
  const Route& route = RouteFor(target);
  ++ticket_;
  // The sessions and workspace screens opened from the chat return to it; any other way
  // on leaves that chat behind.
  routing_.overChat = route.overChat && keptChat_ != nullptr;
  if (!routing_.overChat) keptChat_.reset();
  if (given.Empty() && route.read) {
    if (auto read = route.read(routing_)) {
      return ui::Cmd([screen = route.id, ticket = ticket_, read = std::move(read)]() -> ui::Msg {
        return routeReadMsg{screen, ticket, read()};
      });
    }
  }
  return open(route, given);
}

ui::Cmd RootModel::open(const Route& route, const ui::Msg& given) {
  return show(route.build(routing_, given, route.back(routing_)), route.id);
}

ui::Cmd RootModel::show(Opened opened, int id) {
  if (opened.redirect != ScreenNone) return ui::Batch(navigate(opened.redirect), std::move(opened.init));
  active_ = std::move(opened.screen);
  routing_.activeID = id;
  return std::move(opened.init);
}

ui::Cmd RootModel::onRouteRead(const routeReadMsg& msg) {
  if (msg.ticket != ticket_) return {};  // the user has moved on since it was asked
  return open(RouteFor(msg.screen), msg.value);
}

ui::Cmd RootModel::onNav(const NavMsg& msg) {
  if (msg.Screen == ScreenChat && keptChat_ && routing_.activeID == ScreenSessions) return returnToChat({});
  return navigate(msg.Screen);
}

ui::Cmd RootModel::onOverChat(const OverChatMsg& msg) {
  if (routing_.activeID == ScreenChat) keptChat_ = active_;
  return navigate(msg.Screen);
}

ui::Cmd RootModel::onWorkspaceDone(const WorkspaceDoneMsg& msg) {
  if (msg.Back == ScreenChat && keptChat_) return returnToChat(msg.Files);
  routing_.pendingFiles = msg.Files;
  return navigate(ScreenWelcome);
}

ui::Cmd RootModel::returnToChat(const std::vector<std::string>& files) {
  auto chatScreen = std::exchange(keptChat_, nullptr);
  active_ = chatScreen;
  routing_.activeID = ScreenChat;
  auto cmd = chatScreen->Update(ui::WindowSizeMsg{routing_.width, routing_.height});
  if (!files.empty()) cmd = ui::Batch(std::move(cmd), chatScreen->Update(AddContextFilesMsg{files}));
  return cmd;
}

ui::Cmd RootModel::onWindowSize(const ui::WindowSizeMsg& msg) {
  routing_.width = msg.width;
  routing_.height = msg.height;
  if (keptChat_) return ui::Batch(active_->Update(msg), keptChat_->Update(msg));
  return active_->Update(msg);
}

// ---- provider, model and chat ----

ui::Cmd RootModel::onSessionResumed(const SessionResumedMsg& msg) {
  routing_.providerID = msg.Session.ProviderID;
  routing_.modelID = msg.Session.ModelID;
  routing_.modelName = msg.Session.ModelID;
  routing_.resumeSess = msg.Session;
  routing_.prevScreen = ScreenSessions;
  return navigate(ScreenChat);
}

ui::Cmd RootModel::onProviderSelected(const ProviderSelectedMsg& msg) {
  routing_.providerID = msg.ProviderID;
  return show(ProviderChosen(routing_), ScreenNone);
}

ui::Cmd RootModel::onModelSelected(const ModelSelectedMsg& msg) {
  // The provider is the one the root holds; the message's is not used.
  routing_.modelID = msg.ModelID;
  routing_.modelName = msg.ModelName;
  routing_.resumeSess.reset();
  routing_.prevScreen = ScreenServicePicker;
  auto provider = providers::DefaultRegistry()->Get(routing_.providerID);
  if (!provider || !provider->GetTraits().modelsAreAgents) return navigate(ScreenChat);
  // An agent answers on a fresh remote conversation.
  if (auto conversation = providers::As<providers::ConversationState>(provider)) conversation->ResetConversation();
  return ui::Batch(navigate(ScreenChat), switchDustAgentCmd(routing_.providerID, msg.ModelID));
}

ui::Cmd RootModel::onSignInDone(const dustauth::DoneMsg&) { return passSignIn(); }
ui::Cmd RootModel::onSignInDone(const cliproxysetup::DoneMsg&) { return passSignIn(); }

ui::Cmd RootModel::passSignIn() {
  routing_.signInPassed = true;
  return navigate(ScreenModelPicker);
}

ui::Cmd RootModel::onStartServer(const StartServerMsg& msg) { return startLocalServerCmd(msg.ProviderID); }

ui::Cmd RootModel::onHealthPoll(const healthPollMsg& msg) {
  if (msg.success) return loadModelsCmd(msg.providerID);
  return healthPollCmd(msg.providerID, msg.attempt);
}

ui::Cmd RootModel::onDropped(const dustWarmupMsg&) { return {}; }
ui::Cmd RootModel::onDropped(const dustSwitchMsg&) { return {}; }

ui::Cmd RootModel::onRetryModels(const RetryModelsMsg&) { return loadModelsCmd(routing_.providerID); }

// ---- keys ----

ui::Cmd RootModel::onKeySaved(const KeySavedMsg& msg) { return saveKeyCmd(msg.ProviderID, msg.Key); }

ui::Cmd RootModel::onKeyStored(const keyStoredMsg& msg) {
  // A key that cannot be stored would vanish at the next start: the key screen stays and
  // shows why.
  if (msg.err) return active_->Update(KeyStoreFailedMsg{msg.providerID, msg.err});
  GiveKey(providers::DefaultRegistry()->Get(msg.providerID), msg.key);
  if (msg.providerID != routing_.providerID || routing_.activeID != ScreenAPIKey) return {};  // moved on
  if (std::exchange(routing_.keyThenChat, false) && !routing_.modelID.empty()) {
    return navigate(ScreenChat, storedKey{msg.key});
  }
  return navigate(ScreenModelPicker, storedKey{msg.key});
}

ui::Cmd RootModel::onAPIKeyRequest(const APIKeyRequestMsg& msg) {
  routing_.providerID = msg.ProviderID;
  routing_.prevScreen = ScreenSettings;
  routing_.keyThenChat = false;
  return navigate(ScreenAPIKey);
}

// ---- settings requests ----

ui::Cmd RootModel::onDustLoginRequest(const DustLoginRequestMsg&) {
  routing_.prevScreen = ScreenSettings;
  return openDeviceCodeSignIn({});
}

ui::Cmd RootModel::onDustSwitchWorkspace(const DustSwitchWorkspaceMsg&) { return openDeviceCodeSignIn(forceSignIn{}); }

// The settings' Dust rows open the sign-in of the provider that signs in with a device
// code, and then its agents; without one there is nothing to open.
ui::Cmd RootModel::openDeviceCodeSignIn(const ui::Msg& given) {
  auto provider = providers::DefaultRegistry()->WithSignIn(providers::SignIn::DeviceCode);
  if (!provider) return {};
  routing_.providerID = provider->ID();
  return navigate(ScreenDustAuth, given);
}

ui::Cmd RootModel::onAddService(const AddServiceRequestMsg&) { return navigate(ScreenServiceForm); }

ui::Cmd RootModel::onAddServicePreset(const AddServicePresetRequestMsg& msg) {
  auto preset = store::services::GetPreset(msg.PresetID);
  if (!preset) return navigate(ScreenSettings);
  return navigate(ScreenServiceForm, *preset);
}

ui::Cmd RootModel::onEditService(const EditServiceRequestMsg& msg) {
  if (msg.Entry.ID.empty()) return navigate(ScreenSettings);
  return navigate(ScreenServiceForm, msg.Entry);
}

ui::Cmd RootModel::onFormDone(const serviceform::DoneMsg&) { return reloadProvidersCmd(true); }

ui::Cmd RootModel::onFormCancel(const serviceform::CancelMsg&) {
  return navigate(RouteFor(ScreenServiceForm).back(routing_));
}

ui::Cmd RootModel::onRegistryChanged(const ServiceRegistryChangedMsg&) { return reloadProvidersCmd(false); }

ui::Cmd RootModel::onProvidersReloaded(const providersReloadedMsg& msg) {
  // The picker lists the old registry's providers: the next visit builds a new one.
  routing_.servicePick.reset();
  if (msg.thenPicker) return navigate(ScreenServicePicker);
  return {};
}

}  // namespace zelvik::app
