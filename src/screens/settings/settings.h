// The settings screen: API keys, services (Dust's command-line sign-in and the user's own
// services), other settings (the OmniRoute address, resetting every key) and colour
// themes, on four tabs of scrollable items. Local actions (deleting or validating a key,
// toggling or deleting a service, changing the theme, signing out of Dust) happen here;
// the ones that need another screen go to the root as messages.
#pragma once

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "screens/msgs.h"
#include "store/services/config.h"
#include "ui/runtime/events.h"
#include "ui/runtime/model.h"
#include "ui/widgets/textinput.h"

namespace zelvik::screens::settings {

enum Tab { tabAPIKeys = 0, tabServices = 1, tabOther = 2, tabThemes = 3, numTabs = 4 };

// Requests this screen sends through the root and handles itself.
struct DeleteKeyRequestMsg {
  std::string ProviderID;
};
struct ValidateKeyRequestMsg {
  std::string ProviderID;
};
struct DustLogoutRequestMsg {};

// Internal messages.
// What the screen shows from the secrets store and services.json. LoadStored reads it
// (a file and keyring read: the root calls it from a command and hands the result in,
// and the screen's own commands call it again after a change).
struct Stored {
  std::set<std::string> keyed;  // providers needing a key that have one stored
  bool servicesOK = false;      // services.json was readable
  std::vector<store::services::ServiceEntry> services;
  std::string omniURL;  // "" when none is stored
};
Stored LoadStored();

struct resetKeysMsg {};
struct keysResetMsg {
  Error err;
  Stored stored;
};
struct keyDeletedMsg {
  std::string name;
  Error err;
  Stored stored;
};
struct keyToValidateMsg {
  std::string providerID;
  std::string key;
};
struct toggleServiceMsg {
  std::string id;
  bool enable = false;
};
struct deleteServiceMsg {
  std::string id;
};
struct registryAndRefreshMsg {
  Stored stored;
};
struct themeChangedMsg {
  std::string name;
};
struct omniURLEditMsg {};
// The OmniRoute address typed on the Other tab, after it was stored.
struct omniURLSavedMsg {
  std::string url;
  Error err;
  Stored stored;
};
struct validateKeyResultMsg {
  std::string providerID;
  Error err;
};
// What the Dust command-line tool says about its sign-in.
struct CLIStatusResult {
  bool Installed = false;
  bool Authenticated = false;
  std::string UserInfo;
  std::string Workspace;
};

struct dustStatusResultMsg {
  CLIStatusResult s;
};
struct dustLogoutResultMsg {
  Error err;
};

struct item {
  std::string label;
  std::string value;
  bool header = false;
  std::function<ui::Msg()> action;
};

struct tabState {
  std::vector<item> items;
  int cursor = 0;
  int scrollOffset = 0;
};

// The Dust command-line tool as the screen uses it, called from commands only. The
// program builds it over the tool (signing out also ends the program's own session);
// tests give their own.
struct DustCLI {
  std::function<CLIStatusResult()> status;
  std::function<Error()> logout;
};

class Model : public ui::Model {
 public:
  // `back` is where Esc leads.
  Model(int width, int height, Stored stored, DustCLI dust, int back = ScreenWelcome);

  ui::Cmd Init() override;
  ui::Cmd Update(const ui::Msg& msg) override;
  std::string View() const override;

  int ActiveTab() const { return activeTab_; }
  const tabState& TabAt(int tab) const { return tabs_[static_cast<std::size_t>(tab)]; }
  const std::string& Status() const { return status_; }
  bool StatusErr() const { return statusErr_; }
  bool DustLoading() const { return dustLoading_; }
  // Items shown at once for the current height.
  int VisibleItems() const;
  // The OmniRoute address is being typed.
  bool EditingURL() const { return editingURL_; }
  // A destructive action waits for "y"; the question shown.
  const std::string& PendingConfirm() const { return confirmText_; }

  // The address as it will be stored, or why it cannot be: http(s) with a host, plain
  // http only for this machine, without the "/v1" the provider adds itself.
  static Result<std::string> NormalizeOmniURL(std::string_view typed);

 private:
  void buildAllTabs();
  void buildAPIKeysTab();
  void buildServicesTab();
  void buildOtherTab();
  void buildThemesTab();
  void settleCursor(tabState& tab);
  void moveCursor(int step);
  void scrollToCursor(tabState& tab);
  ui::Cmd updateKey(const ui::KeyMsg& key);
  ui::Cmd activate();
  ui::Cmd perform(const ui::Msg& msg);
  ui::Cmd updateURLKey(const ui::KeyMsg& key);
  ui::Cmd dustStatusCmd();
  void setStatus(const std::string& text, bool failure);
  std::string dustStatusText() const;
  std::string itemBox() const;
  // The Dust rows belong to a provider signed in with a device code; shown while one is
  // listed (hidden beta providers only with Ctrl+E).
  bool dustRowsShown() const;

  std::array<tabState, numTabs> tabs_;
  int activeTab_ = tabAPIKeys;
  bool showHiddenBeta_ = false;
  std::string status_;
  bool statusErr_ = false;
  CLIStatusResult dustSt_;
  bool dustLoading_ = true;
  int width_ = 0;
  int height_ = 0;
  Stored stored_;
  DustCLI dust_;
  int back_ = ScreenWelcome;
  bool editingURL_ = false;
  ui::TextInput urlInput_;
  std::string confirmText_;
  ui::Msg confirmMsg_;
};

}  // namespace zelvik::screens::settings
