// The root model: owns the one active screen and routes every message. Ctrl+C ends the
// program from any screen; the messages by which screens ask to go elsewhere are handled
// here (a table of handlers by message type), everything else goes to the screen in
// front. Screens are opened by the rows of the route table (routes.h); the root keeps
// only what routing needs between them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/root_commands.h"
#include "app/routes.h"
#include "screens/msgs.h"
#include "ui/runtime/model.h"

namespace zelvik::app {

// What a row read before its screen could be built; `ticket` ties it to the navigation
// that asked, so an answer the user has walked away from is dropped.
struct routeReadMsg {
  int screen = screens::ScreenNone;
  unsigned ticket = 0;
  ui::Msg value;
};

class RootModel : public ui::Model {
 public:
  // `hint` is "provider" or "provider/model" from the command line, or empty; `theme` is
  // the stored theme name (unknown names change nothing), read by the caller before the
  // loop starts (see StoredTheme).
  explicit RootModel(const std::string& hint = "", const std::string& theme = "");

  // The theme saved in the preferences ("" when none); reads a file.
  static std::string StoredTheme();

  ui::Cmd Init() override;
  ui::Cmd Update(const ui::Msg& msg) override;
  std::string View() const override;

  // For tests and diagnostics.
  const ui::Model& Active() const { return *active_; }
  // The screen identifier of the active screen (0 for the splash).
  int ActiveScreen() const { return routing_.activeID; }
  const std::string& ProviderID() const { return routing_.providerID; }
  const std::string& ModelID() const { return routing_.modelID; }
  int PrevScreen() const { return routing_.prevScreen; }
  int Width() const { return routing_.width; }
  int Height() const { return routing_.height; }

 private:
  // A row of the handler table: whether a message is of the row's type, and its handler.
  struct Handler {
    bool (*matches)(const ui::Msg&);
    ui::Cmd (*handle)(RootModel&, const ui::Msg&);
  };
  static const std::vector<Handler>& handlers();
  // The row for messages of type M, handled by the member `Handle`.
  template <class M, ui::Cmd (RootModel::*Handle)(const M&)>
  static Handler on();

  // Opens `target` through its row: reads first when the row needs it and `given` does
  // not bring it, else builds at once.
  ui::Cmd navigate(int target, const ui::Msg& given = {});
  ui::Cmd open(const Route& route, const ui::Msg& given);
  // Shows what a row opened, or goes on to where it sent the user.
  ui::Cmd show(Opened opened, int id);
  // Shows the chat kept while the sessions or workspace screen was open, with the files
  // marked there.
  ui::Cmd returnToChat(const std::vector<std::string>& files);
  // The model picker's way through a sign-in or setup screen is open once.
  ui::Cmd passSignIn();
  // The sign-in screen of the provider that signs in with a device code.
  ui::Cmd openDeviceCodeSignIn(const ui::Msg& given);
  // Everything the root does not route: to the screen in front (and to the kept chat,
  // which goes on with its own background work).
  ui::Cmd forward(const ui::Msg& msg);

  // Handlers, one per message type the root routes.
  ui::Cmd onWindowSize(const ui::WindowSizeMsg& msg);
  ui::Cmd onNav(const screens::NavMsg& msg);
  ui::Cmd onOverChat(const screens::OverChatMsg& msg);
  ui::Cmd onWorkspaceDone(const screens::WorkspaceDoneMsg& msg);
  ui::Cmd onRouteRead(const routeReadMsg& msg);
  ui::Cmd onSessionResumed(const screens::SessionResumedMsg& msg);
  ui::Cmd onProviderSelected(const screens::ProviderSelectedMsg& msg);
  ui::Cmd onModelSelected(const screens::ModelSelectedMsg& msg);
  // The sign-in or setup screen the model picker sent the user through is done.
  ui::Cmd onSignInDone(const screens::dustauth::DoneMsg& msg);
  ui::Cmd onSignInDone(const screens::cliproxysetup::DoneMsg& msg);
  ui::Cmd onStartServer(const screens::StartServerMsg& msg);
  ui::Cmd onHealthPoll(const healthPollMsg& msg);
  // A warm-up's or an agent switch's outcome: nothing to show.
  ui::Cmd onDropped(const dustWarmupMsg& msg);
  ui::Cmd onDropped(const dustSwitchMsg& msg);
  ui::Cmd onRetryModels(const screens::RetryModelsMsg& msg);
  ui::Cmd onKeySaved(const screens::KeySavedMsg& msg);
  ui::Cmd onKeyStored(const keyStoredMsg& msg);
  ui::Cmd onAPIKeyRequest(const screens::APIKeyRequestMsg& msg);
  ui::Cmd onDustLoginRequest(const screens::DustLoginRequestMsg& msg);
  ui::Cmd onDustSwitchWorkspace(const screens::DustSwitchWorkspaceMsg& msg);
  ui::Cmd onAddService(const screens::AddServiceRequestMsg& msg);
  ui::Cmd onAddServicePreset(const screens::AddServicePresetRequestMsg& msg);
  ui::Cmd onEditService(const screens::EditServiceRequestMsg& msg);
  ui::Cmd onFormDone(const screens::serviceform::DoneMsg& msg);
  ui::Cmd onFormCancel(const screens::serviceform::CancelMsg& msg);
  ui::Cmd onRegistryChanged(const screens::ServiceRegistryChangedMsg& msg);
  ui::Cmd onProvidersReloaded(const providersReloadedMsg& msg);

  std::shared_ptr<ui::Model> active_;
  // The chat the sessions or workspace screen was opened over, shown again on their Esc.
  std::shared_ptr<ui::Model> keptChat_;
  Routing routing_;
  // Counts navigations: a row's read answers only the navigation that started it.
  unsigned ticket_ = 0;
};

}  // namespace zelvik::app
