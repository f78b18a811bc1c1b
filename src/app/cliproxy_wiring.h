// The local proxy's wiring: its settings read from the secrets store (per-install
// credentials made up and stored the first time, or in place of the built-in ones of
// earlier versions), the services its setup screen and the settings screen use over its
// manager, and what the doctor says about it.
#pragma once

#include <memory>
#include <string>

#include "contract/registry.h"
#include "providers/cliproxy/manager.h"
#include "screens/cliproxysetup/cliproxysetup.h"
#include "screens/settings/proxy.h"

namespace zelvik::app {

// Secrets-store entries of the proxy's settings.
inline constexpr const char* kProxyURLEntry = "cliproxy_url";
inline constexpr const char* kProxyPasswordEntry = "cliproxy_management_password";
inline constexpr const char* kProxyAPIKeyEntry = "cliproxy_api_key";

// The stored address, management password and API key. A password or key that is not
// stored, or is one of the built-in values of earlier versions, is replaced by a fresh
// random one, which is stored (when storing fails the fresh one serves this run, and the
// proxy is reconfigured with another on the next). A store that cannot be read leaves
// the credential empty rather than replacing what may still be there.
providers::cliproxy::Settings StoredProxySettings();

// The setup screen's services over `manager`.
screens::cliproxysetup::Services ProxySetupServices(const std::shared_ptr<const providers::cliproxy::Manager>& manager);

// The settings screen's control of the proxy: its state and stopping through the
// registered provider's manager, changes through the secrets store and a manager with the
// new settings.
screens::settings::ProxyControl ProxySettingsControl();

// Stores `setting` and reconfigures the installed proxy (restarting it when it runs);
// whether it restarted it.
Result<bool> ChangeProxySetting(screens::settings::ProxySetting setting, const std::string& value);

// The doctor's line about the proxy when one this program started still runs ("" when
// none does): it outlives zelvik until stopped.
std::string ProxyDoctorLine(const providers::Registry& registry);

}  // namespace zelvik::app
