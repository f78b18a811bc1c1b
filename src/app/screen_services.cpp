/*
 * Builds the service bundles that screens are constructed with: structs of callbacks wrapping a
 * provider's sign-in, the local proxy manager, the Dust CLI, the service store and the diagnostics
 * runner, each converting results into the screens' own types. Callbacks capture what they need
 * (an auth object, a manager) by shared pointer, so a bundle stays usable after its builder
 * returns. Callbacks that consult the registry look up the default one each time they run, not
 * when the bundle is built.
 */
#include "app/screen_services.h"

#include "app/diag.h"
#include "app/dust_tokens.h"
#include "app/provider_factory.h"
#include "contract/registry.h"
#include "core/task_pool.h"
#include "platform/browser.h"
#include "providers/cliproxy/cliproxy.h"
#include "providers/dust/cli_bridge.h"

namespace zelvik::app {

namespace cliproxy = providers::cliproxy;
namespace dust = providers::dust;

namespace {

// The host part of a URL, for texts.
std::string hostOf(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  return std::string(url.substr(0, url.find('/')));
}

screens::cliproxysetup::Status screenStatus(cliproxy::Status status) {
  namespace setup = screens::cliproxysetup;
  switch (status) {
    case cliproxy::StatusRunning:
      return setup::StatusRunning;
    case cliproxy::StatusNotAuth:
      return setup::StatusNotAuth;
    case cliproxy::StatusNotRunning:
      return setup::StatusNotRunning;
    default:
      // Any proxy status without a screen counterpart shows as unknown.
      return setup::StatusUnknown;
  }
}

}  // namespace

screens::dustauth::Services SignInServices(const providers::ProviderPtr& provider) {
  auto auth = DustAuthOf(provider);
  screens::dustauth::Services s;
  // All the callbacks share one auth object, and each converts the provider's types into the
  // screen's.
  s.status = [auth](const Context& ctx) {
    auto info = auth->Status(ctx);
    return screens::dustauth::StatusInfo{info.LoggedIn, info.Email, info.WorkspaceID};
  };
  s.login = [auth](const Context& ctx, const screens::dustauth::CodeCallback& onCode) {
    return auth->Login(ctx, onCode);
  };
  s.fetchWorkspaces = [auth](const Context& ctx) -> Result<std::vector<screens::dustauth::wsItem>> {
    auto listed = auth->FetchWorkspaces(ctx);
    // A failed listing passes its error through unchanged.
    if (!listed.ok()) return listed.err;
    std::vector<screens::dustauth::wsItem> items;
    for (const auto& w : listed.value) items.push_back({w.SID, w.Name});
    return items;
  };
  s.saveWorkspaceID = [auth](const std::string& sid) { auth->SaveWorkspaceID(sid); };
  // Background work the screen asks for is submitted to the shared task pool.
  s.spawn = [](std::function<void()> job) { TaskPool::Shared().Submit(std::move(job)); };
  return s;
}

bool ProxyRefusedLogin(const Error& err) {
  const auto* status = err.As<cliproxy::ManagementStatusError>();
  // Only a management status of 401 or 404 counts as a refused login; any other status, or any
  // other kind of error, does not.
  return status != nullptr && (status->Status == 401 || status->Status == 404);
}

screens::cliproxysetup::Services ProxySetupServices(const providers::ProviderPtr& provider) {
  namespace setup = screens::cliproxysetup;
  auto proxy = std::dynamic_pointer_cast<cliproxy::Provider>(provider);
  // A provider that is not the proxy provider, or a null one, gets a fresh manager with default
  // settings, so the setup screen can still probe, download and start the proxy.
  std::shared_ptr<const cliproxy::Manager> manager =
      proxy ? proxy->GetManager() : std::make_shared<cliproxy::Manager>(cliproxy::Settings{});
  setup::Services s;
  s.probe = [manager](const std::string& url) { return screenStatus(manager->ProbeStatus(url)); };
  s.findExe = [] { return cliproxy::FindExe(); };
  s.defaultInstallDir = [] { return cliproxy::DefaultInstallDir(); };
  s.download = [manager](const Context& ctx, const std::filesystem::path& dest, const Sender<double>* progress) {
    return manager->DownloadAndInstall(ctx, dest, progress);
  };
  s.start = [manager](const std::string& exe) { return manager->StartProxy(exe); };
  s.stop = [manager](const std::string& exe) { return manager->StopProxy(exe); };
  s.loginURL = [manager](const std::string& url) -> Result<setup::AntigravityAuthState> {
    auto link = manager->GetAntigravityLoginURL(url);
    if (!link.ok()) return link.err;
    return setup::AntigravityAuthState{link.value.URL, link.value.State};
  };
  s.loginRefused = ProxyRefusedLogin;
  s.pollAuth = [manager](const std::string& url, const std::string& state) {
    return manager->PollAuthStatus(url, state);
  };
  s.openURL = [](const std::string& url) { return platform::OpenBrowser(url); };
  // The releases page and the host are read once, when the bundle is built.
  s.releasesPage = manager->ReleasesPageURL();
  s.githubHost = hostOf(manager->settings().GitHubURL);
  s.programName = cliproxy::ProgramName;
  return s;
}

screens::settings::DustCLI DustCLIServices() {
  screens::settings::DustCLI cli;
  cli.status = [] {
    auto s = dust::CLIStatus();
    return screens::settings::CLIStatusResult{s.Installed, s.Authenticated, s.UserInfo, s.Workspace};
  };
  cli.logout = LogoutDust;
  return cli;
}

screens::serviceform::Services FormServices() {
  auto services = screens::serviceform::StoreServices();
  services.isBuiltIn = [](const std::string& id) {
    auto registry = providers::DefaultRegistry();
    // Built-in means registered and not custom; an id absent from the registry is not built-in.
    return registry->Get(id) != nullptr && !registry->IsCustom(id);
  };
  services.buildProvider = [](const store::services::ServiceEntry& entry, const std::string& key) {
    return BuildProviderWithKey(entry, key);
  };
  return services;
}

screens::doctor::Probe DoctorProbe() {
  return [](const Context& ctx) {
    auto registry = providers::DefaultRegistry();
    std::vector<screens::doctor::checkResult> out;
    // RunAll gets a 10 s limit along with the screen's context.
    for (auto& r : diag::RunAll(*registry, std::chrono::seconds(10), ctx)) {
      out.push_back({r.ProviderID, r.Name, r.OK, r.Latency, registry->IsCustom(r.ProviderID),
                     r.Err ? r.Err.Message() : r.ErrMsg});
    }
    return out;
  };
}

}  // namespace zelvik::app
