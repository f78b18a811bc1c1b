// Screen identifiers and the messages by which screens ask the root model for something:
// navigation, a chosen provider or model, a saved key, settings requests. Screens send
// these through commands; the root routes them.
#pragma once

#include <string>
#include <vector>

#include "contract/provider.h"
#include "store/services/config.h"
#include "store/sessions/session.h"
#include "ui/runtime/cmd.h"
#include "ui/runtime/events.h"

namespace zelvik::screens {

enum ScreenID : int {
  ScreenNone = 0,
  ScreenWelcome = 1,
  ScreenWorkspace = 2,
  ScreenServicePicker = 3,
  ScreenDustAuth = 4,
  ScreenAPIKey = 5,
  ScreenModelPicker = 6,
  ScreenChat = 7,
  ScreenSessions = 8,
  ScreenSettings = 9,
  ScreenDoctor = 10,
  ScreenServiceForm = 12,
  ScreenProxySetup = 13,
  ScreenSkills = 14,
};

// A screen's name for placeholders and diagnostics.
const char* ScreenName(int id);

struct NavMsg {
  int Screen = ScreenWelcome;
};

// A command that asks for navigation to `screen`.
ui::Cmd NavigateTo(int screen);

// The key that shows or hides the hidden beta providers (Ctrl+E, however the terminal
// names it).
bool IsHiddenBetaToggle(const ui::KeyMsg& key);

// Service picker: the user picked a provider.
struct ProviderSelectedMsg {
  std::string ProviderID;
};

// Sessions screen or service picker: resume a saved conversation.
struct SessionResumedMsg {
  store::sessions::Session Session;
};

// Saved sessions for the service picker and the sessions screen.
struct SessionsLoadedMsg {
  std::vector<store::sessions::Session> Sessions;
  Error Err;
};

// Chat screen: open the sessions or workspace screen over the chat, which the root keeps
// and shows again when that screen is left with Esc.
struct OverChatMsg {
  int Screen = ScreenSessions;
};
// Workspace screen, on leaving: the marked files (full paths, in list order) and where
// it goes back to.
struct WorkspaceDoneMsg {
  std::vector<std::string> Files;
  int Back = ScreenWelcome;
};
// Root to the chat screen: files to add to the conversation's context as /context does.
struct AddContextFilesMsg {
  std::vector<std::string> Files;
};

// Model picker.
struct ModelSelectedMsg {
  std::string ProviderID;
  std::string ModelID;
  std::string ModelName;
};
struct StartServerMsg {
  std::string ProviderID;
};
struct RetryModelsMsg {};
// Delivered to the model picker by the root.
struct ModelsLoadedMsg {
  std::vector<providers::Model> Models;
  Error Err;
};
struct ServerLaunchErrMsg {
  std::string Err;
};

// API key screen: a key to store for a provider.
struct KeySavedMsg {
  std::string ProviderID;
  std::string Key;
};
// Root to the API key screen: the key could not be stored, so the screen stays.
struct KeyStoreFailedMsg {
  std::string ProviderID;
  Error Err;
};

// Settings screen requests.
struct APIKeyRequestMsg {
  std::string ProviderID;
  std::string ProviderName;
};
struct AddServicePresetRequestMsg {
  std::string PresetID;
};
struct AddServiceRequestMsg {};
struct EditServiceRequestMsg {
  store::services::ServiceEntry Entry;
};
struct ServiceRegistryChangedMsg {};
struct DustLoginRequestMsg {};
struct DustSwitchWorkspaceMsg {};

// Each of these screens says it is finished with a DoneMsg of its own.
namespace serviceform {
struct DoneMsg {
  std::string ID;  // the saved service
};
struct CancelMsg {};
}  // namespace serviceform
namespace dustauth {
struct DoneMsg {};
}  // namespace dustauth
namespace cliproxysetup {
struct DoneMsg {};
}  // namespace cliproxysetup

}  // namespace zelvik::screens
