// The local proxy's rows on the settings screen's Other tab: its address, management
// password and API key (the two secrets never drawn, only whether they are set), whether
// it runs, and stopping it. Changing a setting asks first, then stores it and reconfigures
// the installed proxy (restarting it when it runs); the root hands in what does that.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zelvik::screens::settings {

enum class ProxySetting { Address, Password, APIKey };

// What the secrets store holds for the proxy (LoadProxyStored reads it: a store read, so
// only in commands).
struct ProxyStored {
  std::string url;  // "" when none is stored: the default address
  bool passwordSet = false;
  bool apiKeySet = false;
};
ProxyStored LoadProxyStored();

struct ProxyState {
  bool installed = false;
  int pid = 0;          // the proxy this program started, while it runs; else 0
  std::string address;  // where it is reached: the stored address, else the default in force
};

// The proxy as this screen manages it; the root builds it over the proxy's manager, tests
// give their own. Absent functions leave the proxy rows without effect.
struct ProxyControl {
  std::function<ProxyState()> state;
  std::function<Error()> stop;
  // Stores `setting` (an empty password or API key: a fresh random one; an empty address:
  // the default), rewrites the installed proxy's configuration and restarts it when it
  // runs. Returns whether it restarted it.
  std::function<Result<bool>(ProxySetting, const std::string& value)> change;
};

// The address as it will be stored: plain http on this machine (the proxy listens on
// loopback only), without a trailing "/" or the "/v1" the provider adds itself; "" stays
// "" (the default).
Result<std::string> NormalizeProxyURL(std::string_view typed);

// Item actions and results.
struct proxyEditMsg {
  ProxySetting setting = ProxySetting::Address;
};
struct proxyStopMsg {};
struct proxyStopConfirmedMsg {};
// A change the user confirmed.
struct proxyApplyMsg {
  ProxySetting setting = ProxySetting::Address;
  std::string value;
};
struct proxyStateMsg {
  ProxyState state;
};
struct proxyStoppedMsg {
  Error err;
  ProxyState state;
};
struct proxyChangedMsg {
  ProxySetting setting = ProxySetting::Address;
  Error err;
  bool restarted = false;
  ProxyStored stored;
  ProxyState state;
};

}  // namespace zelvik::screens::settings
