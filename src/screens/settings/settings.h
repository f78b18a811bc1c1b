// The settings screen: API keys, services (Dust's command-line sign-in and the user's own
// services), other settings (the OmniRoute address, resetting every key) and colour
// themes, on four tabs of scrollable items. Local actions (deleting or validating a key,
// toggling or deleting a service, changing the theme, signing out of Dust) happen here;
// the ones that need another screen go to the root as messages.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "providers/dust/cli_bridge.h"
#include "screens/settings/proxy.h"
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
  ProxyStored proxy;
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
struct dustStatusResultMsg {
  providers::dust::CLIStatusResult s;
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

// The Dust command-line tool as the screen uses it; tests give their own.
struct DustCLI {
  std::function<providers::dust::CLIStatusResult()> status = providers::dust::CLIStatus;
  std::function<Error()> logout = providers::dust::CLILogout;
};

class Model : public ui::Model {
 public:
  Model(int width, int height, Stored stored, DustCLI dust = {}, ProxyControl proxy = {});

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
  // A proxy setting is being typed.
  bool EditingProxy() const { return proxyEdit_.has_value(); }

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
  // The local proxy's rows and their messages (proxy.cpp).
  void appendProxyRows(std::vector<item>& items) const;
  ui::Cmd proxyStateCmd() const;
  std::optional<ui::Cmd> updateProxy(const ui::Msg& msg);
  std::optional<ui::Cmd> activateProxy(const ui::Msg& msg);
  ui::Cmd updateProxyKey(const ui::KeyMsg& key);
  std::string proxyEditView() const;

  std::array<tabState, numTabs> tabs_;
  int activeTab_ = tabAPIKeys;
  bool showHiddenBeta_ = false;
  std::string status_;
  bool statusErr_ = false;
  providers::dust::CLIStatusResult dustSt_;
  bool dustLoading_ = true;
  int width_ = 0;
  int height_ = 0;
  Stored stored_;
  DustCLI dust_;
  bool editingURL_ = false;
  ui::TextInput urlInput_;
  std::string confirmText_;
  ui::Msg confirmMsg_;
  ProxyControl proxyControl_;
  ProxyState proxyState_;
  bool proxyLoading_ = true;
  std::optional<ProxySetting> proxyEdit_;
  ui::TextInput proxyInput_;
};

}  // namespace zelvik::screens::settings
