/*
 * Connects the local proxy's manager to the secrets store and the screens. StoredProxySettings
 * reads the address and both credentials, replacing a credential that is missing or flagged by
 * IsLegacySecret with a fresh stored one. ProxySetupServices wraps a shared manager in the setup
 * screen's callbacks and maps manager errors to the screen's own types. ChangeProxySetting stores
 * one value, then builds a manager from the store to rewrite the installed proxy's config and
 * restart it; the settings control and the doctor line use the registered provider's manager when
 * there is one.
 */
#include "app/cliproxy_wiring.h"

#include "core/text.h"
#include "platform/browser.h"
#include "platform/system_clipboard.h"
#include "providers/cliproxy/cliproxy.h"
#include "store/secrets/secrets.h"

namespace zelvik::app {

namespace cliproxy = providers::cliproxy;
namespace setup = screens::cliproxysetup;
using screens::settings::ProxySetting;

namespace {

constexpr std::chrono::seconds kCopyLimit{5};

// A credential as stored, or a fresh one in place of a missing or built-in one.
std::string Credential(const char* entry) {
  auto stored = store::secrets::Get(entry);
  // A read failure other than not-found returns empty rather than overwriting an entry that may
  // still hold the real credential; a missing entry goes on to the check below as an empty string.
  if (!stored.ok() && !store::secrets::IsNotFound(stored.err)) return {};
  std::string value = stored.ok() ? std::string(text::TrimSpace(stored.value)) : std::string();
  if (!cliproxy::IsLegacySecret(value)) return value;
  // The fresh secret is returned even when storing it fails, so this run works and the next call
  // makes another; a failed generation returns empty.
  auto fresh = cliproxy::NewSecret();
  if (!fresh.ok()) return {};
  (void)store::secrets::Set(entry, fresh.value);
  return fresh.value;
}

std::string StoredURL() {
  auto stored = store::secrets::Get(kProxyURLEntry);
  return stored.ok() ? stored.value : std::string();
}

// The registered provider's manager (its address and credentials); one over the stored
// settings when the provider is not registered.
std::shared_ptr<const cliproxy::Manager> RegisteredManager(const providers::Registry& registry) {
  // The fallback is a new manager over settings read now, so building it may also store fresh
  // credentials.
  if (auto proxy = std::dynamic_pointer_cast<cliproxy::Provider>(registry.Get("cliproxy"))) return proxy->GetManager();
  return std::make_shared<cliproxy::Manager>(StoredProxySettings());
}

// The host part of a URL, for texts.
std::string HostOf(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  return std::string(url.substr(0, url.find('/')));
}

setup::Status ScreenStatus(cliproxy::Status status) {
  switch (status) {
    case cliproxy::StatusRunning:
      return setup::StatusRunning;
    case cliproxy::StatusNotAuth:
      return setup::StatusNotAuth;
    case cliproxy::StatusNotRunning:
      return setup::StatusNotRunning;
    case cliproxy::StatusUnknown:
      break;
  }
  // StatusUnknown, and any value outside the four cases, maps to the screen's unknown status.
  return setup::StatusUnknown;
}

}  // namespace

cliproxy::Settings StoredProxySettings() {
  return cliproxy::Settings{.BaseURL = StoredURL(),
                            .ManagementPassword = Credential(kProxyPasswordEntry),
                            .APIKey = Credential(kProxyAPIKeyEntry)};
}

setup::Services ProxySetupServices(const std::shared_ptr<const cliproxy::Manager>& manager) {
  setup::Services s;
  // Every callback captures the shared manager, keeping it alive as long as the returned services
  // are.
  s.probe = [manager](const std::string& url) { return ScreenStatus(manager->ProbeStatus(url)); };
  s.findExe = [] { return cliproxy::FindExe(); };
  s.defaultInstallDir = [] { return cliproxy::DefaultInstallDir(); };
  s.download = [manager](const Context& ctx, const std::filesystem::path& dest,
                         const Sender<double>* progress) -> Result<std::string> {
    auto installed = manager->DownloadAndInstall(ctx, dest, progress);
    // A refused checksum becomes the screen's ReleaseRefused with the same message and the
    // InvalidInput kind; any other result passes through unchanged.
    if (installed.err.As<cliproxy::ChecksumRefused>() != nullptr) {
      return Error::Make(setup::ReleaseRefused{installed.err.Message()}, ErrorKind::InvalidInput);
    }
    return installed;
  };
  s.start = [manager](const std::string& exe) { return manager->StartProxy(exe); };
  s.stop = [manager](const std::string& exe) { return manager->StopProxy(exe); };
  s.loginURL = [manager](const std::string& url) -> Result<setup::SignInLink> {
    auto link = manager->GetAntigravityLoginURL(url);
    if (!link.ok()) {
      // A management status error becomes LinkRefused carrying its status; other errors pass
      // through.
      if (const auto* refused = link.err.As<cliproxy::ManagementStatusError>()) {
        return Error::Make(setup::LinkRefused{refused->Status});
      }
      return link.err;
    }
    return setup::SignInLink{link.value.URL, link.value.State};
  };
  s.pollAuth = [manager](const std::string& url, const std::string& state) {
    return manager->PollAuthStatus(url, state);
  };
  s.openURL = [](const std::string& url) { return platform::OpenBrowser(url); };
  s.copy = [](const std::string& text) {
    // The copy gets at most kCopyLimit; cancel releases the context as soon as the copy returns,
    // and only the error is passed on.
    auto [ctx, cancel] = Context::WithTimeout(Context::Background(), kCopyLimit);
    auto copied = platform::CopyToClipboard(ctx, text);
    cancel();
    return copied.err;
  };
  // These four are read once from the manager's settings when the services are built, not on each
  // use.
  s.releasesPage = manager->ReleasesPageURL();
  s.githubHost = HostOf(manager->settings().GitHubURL);
  s.address = cliproxy::extractHost(manager->settings().BaseURL);
  s.port = cliproxy::extractPort(manager->settings().BaseURL);
  return s;
}

Result<bool> ChangeProxySetting(ProxySetting setting, const std::string& value) {
  Error err;
  switch (setting) {
    case ProxySetting::Address:
      // An empty address deletes the entry, and an entry already gone counts as success.
      if (value.empty()) {
        err = store::secrets::Delete(kProxyURLEntry);
        if (store::secrets::IsNotFound(err)) err = {};
      } else {
        err = store::secrets::Set(kProxyURLEntry, value);
      }
      break;
    case ProxySetting::Password:
    case ProxySetting::APIKey: {
      std::string secret = value;
      // An empty password or key is replaced with a freshly generated one, so this path never
      // stores an empty credential.
      if (secret.empty()) {
        auto fresh = cliproxy::NewSecret();
        if (!fresh.ok()) return fresh.err;
        secret = fresh.value;
      }
      err = store::secrets::Set(setting == ProxySetting::Password ? kProxyPasswordEntry : kProxyAPIKeyEntry, secret);
      break;
    }
  }
  if (err) return err;
  std::string exe = cliproxy::FindExe();
  if (exe.empty()) return false;  // nothing installed to reconfigure
  // Built from the store just written, so Configure sees the new value; reading the settings may
  // also fill in other missing credentials.
  cliproxy::Manager manager(StoredProxySettings());
  auto rewritten = manager.Configure(exe);
  if (!rewritten.ok()) return rewritten.err;
  // No restart when Configure changed nothing or the proxy has no running pid; either way the
  // result is false.
  if (!rewritten.value || manager.RunningPID(exe) == 0) return false;
  // Stop then start, so the running proxy picks up the rewritten config; an error from either ends
  // the change with that error.
  if (auto stopped = manager.StopProxy(exe)) return stopped;
  if (auto started = manager.StartProxy(exe)) return started;
  return true;
}

screens::settings::ProxyControl ProxySettingsControl() {
  screens::settings::ProxyControl control;
  control.state = [] {
    screens::settings::ProxyState state;
    // WithDefaults fills in an unset stored address before it is shown.
    state.address = cliproxy::WithDefaults({.BaseURL = StoredURL()}).BaseURL;
    std::string exe = cliproxy::FindExe();
    state.installed = !exe.empty();
    if (state.installed) state.pid = RegisteredManager(*providers::DefaultRegistry())->RunningPID(exe);
    return state;
  };
  control.stop = []() -> Error {
    std::string exe = cliproxy::FindExe();
    if (exe.empty()) return {};
    return RegisteredManager(*providers::DefaultRegistry())->StopProxy(exe);
  };
  control.change = ChangeProxySetting;
  return control;
}

std::string ProxyDoctorLine(const providers::Registry& registry) {
  std::string exe = cliproxy::FindExe();
  // No line when nothing is installed or the manager finds no running pid.
  if (exe.empty()) return {};
  auto manager = RegisteredManager(registry);
  int pid = manager->RunningPID(exe);
  if (pid == 0) return {};
  return "Локальный прокси CLIProxyAPI работает в фоне (pid " + std::to_string(pid) + ", " +
         manager->settings().BaseURL +
         ") и продолжает работать после выхода из zelvik; остановить: Настройки → Other → [Stop Proxy].";
}

}  // namespace zelvik::app
