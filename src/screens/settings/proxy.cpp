// The settings screen's rows for the local proxy and their messages.
#include "screens/settings/proxy.h"

#include "core/text.h"
#include "screens/msgs.h"
#include "screens/settings/settings.h"
#include "store/secrets/secrets.h"
#include "store/services/validate.h"
#include "ui/style/sanitize.h"
#include "ui/style/wrap.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::settings {

namespace {

// Secrets-store keys for the proxy's address, management password and API key. The default address
// is what the Address row and the empty address input show when nothing is stored.
constexpr const char* proxyURLKey = "cliproxy_url";
constexpr const char* proxyPasswordKey = "cliproxy_management_password";
constexpr const char* proxyAPIKeyKey = "cliproxy_api_key";
constexpr const char* proxyURLDefault = "http://localhost:8317";
// What stands for a secret that is set: never the secret, nor its length.
constexpr const char* masked = "•••••••• (set)";

// True only when the read succeeds and the value is not blank after trimming, so a failed read and
// a whitespace-only secret both count as not set.
bool storedNonEmpty(const char* key) {
  auto value = store::secrets::Get(key);
  return value.ok() && !text::TrimSpace(value.value).empty();
}

// The word used in labels, statuses and y/n questions; the final "" is reached only for a value
// outside the three enumerators.
const char* settingName(ProxySetting setting) {
  switch (setting) {
    case ProxySetting::Address:
      return "address";
    case ProxySetting::Password:
      return "password";
    case ProxySetting::APIKey:
      return "API key";
  }
  return "";
}

}  // namespace

// Blocking store reads, so it runs inside commands, as the change command does after a change. A
// failed address read leaves url empty, which the rows show as the default.
ProxyStored LoadProxyStored() {
  ProxyStored out;
  auto url = store::secrets::Get(proxyURLKey);
  if (url.ok()) out.url = std::string(text::TrimSpace(url.value));
  out.passwordSet = storedNonEmpty(proxyPasswordKey);
  out.apiKeySet = storedNonEmpty(proxyAPIKeyKey);
  return out;
}

Result<std::string> NormalizeProxyURL(std::string_view typed) {
  std::string url(text::TrimSpace(typed));
  if (url.empty()) return url;
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return Error::New("Address must not contain spaces", ErrorKind::InvalidInput);
  }
  // Without it "localhost:8317" would fail the loopback check; a scheme that is typed stays and is
  // judged by IsLoopbackHTTP.
  if (url.find("://") == std::string::npos) url = "http://" + url;
  while (url.ends_with("/")) url.pop_back();
  // Only one "/v1" is cut; slashes are trimmed before and after it, so "x/v1/" and "x/v1" both end
  // as "x".
  if (url.ends_with("/v1")) url.resize(url.size() - 3);
  while (url.ends_with("/")) url.pop_back();
  if (!store::services::IsLoopbackHTTP(url)) {
    return Error::New("Address must be http:// on this machine, e.g. http://localhost:8317", ErrorKind::InvalidInput);
  }
  return url;
}

// Appends a heading, three value rows each followed by its action row, then the proxy's state with
// a Stop action. Value rows carry no action, so Enter on them does nothing.
void Model::appendProxyRows(std::vector<item>& items) const {
  const auto& proxy = stored_.proxy;
  items.push_back(item{"-- CLIProxy --", "", true, {}});
  // Prefers the address the proxy reports, then the stored one, then the default.
  std::string address = !proxyState_.address.empty() ? proxyState_.address
                        : !proxy.url.empty()         ? proxy.url
                                                     : proxyURLDefault;
  items.push_back(item{"Address", address, false, {}});
  items.push_back(item{"  [Set Address]", "change the local proxy's address and port", false,
                       [] { return ui::Msg(proxyEditMsg{ProxySetting::Address}); }});
  items.push_back(item{"Password", proxy.passwordSet ? masked : "not set", false, {}});
  items.push_back(item{"  [Set Password]", "new management password (empty: a random one)", false,
                       [] { return ui::Msg(proxyEditMsg{ProxySetting::Password}); }});
  items.push_back(item{"API key", proxy.apiKeySet ? masked : "not set", false, {}});
  items.push_back(item{"  [Set API Key]", "new proxy API key (empty: a random one)", false,
                       [] { return ui::Msg(proxyEditMsg{ProxySetting::APIKey}); }});
  // While a check is pending it shows "checking..." whatever pid was last known; a positive pid
  // means running.
  std::string state = proxyLoading_           ? "checking..."
                      : proxyState_.pid > 0   ? "running (pid " + std::to_string(proxyState_.pid) + ")"
                      : proxyState_.installed ? "stopped"
                                              : "not installed";
  items.push_back(item{"Proxy", state, false, {}});
  items.push_back(item{"  [Stop Proxy]", "stop it (it keeps running after zelvik exits)", false,
                       [] { return ui::Msg(proxyStopMsg{}); }});
}

// Empty when no state function was handed in; otherwise the function is called off the loop and
// its answer returns as proxyStateMsg.
ui::Cmd Model::proxyStateCmd() const {
  if (!proxyControl_.state) return {};
  return ui::Cmd([state = proxyControl_.state]() -> ui::Msg { return proxyStateMsg{state()}; });
}

// Handles the two proxy item actions and returns nullopt for any other message, so the caller can
// go on to its own handlers. Opening an edit replaces the input with a fresh one, so nothing typed
// before survives.
std::optional<ui::Cmd> Model::activateProxy(const ui::Msg& msg) {
  if (auto* edit = msg.As<proxyEditMsg>()) {
    proxyEdit_ = edit->setting;
    proxyInput_ = ui::TextInput();
    proxyInput_.prompt = "";
    if (edit->setting == ProxySetting::Address) {
      proxyInput_.placeholder = proxyURLDefault;
      // The address starts from the stored value, which may be empty and then shows the
      // placeholder; secret inputs start empty, since their values are never read.
      proxyInput_.SetValue(stored_.proxy.url);
      proxyInput_.CursorEnd();
    } else {
      // Typed secrets are drawn as dots, like every key.
      proxyInput_.echoMode = ui::EchoMode::Password;
      proxyInput_.placeholder = "empty: a random one";
    }
    return proxyInput_.Focus();
  }
  if (msg.Is<proxyStopMsg>()) {
    // While a check is pending the stop is still offered, because the pid is not known yet.
    if (proxyState_.pid <= 0 && !proxyLoading_) {
      setStatus("The proxy is not running", false);
      return ui::Cmd();
    }
    // A non-empty confirmText_ turns the next key into a y/n answer, and updateKey performs
    // confirmMsg_ only on "y".
    confirmText_ = "Stop the local proxy (CLIProxyAPI)? It keeps running after zelvik exits until stopped.";
    confirmMsg_ = proxyStopConfirmedMsg{};
    return ui::Cmd();
  }
  return std::nullopt;
}

// Esc discards, Enter validates and asks to confirm, every other key goes to the input. Needs
// proxyEdit_ set, since Enter dereferences it.
ui::Cmd Model::updateProxyKey(const ui::KeyMsg& key) {
  if (key.name == "esc") {
    proxyEdit_.reset();
    proxyInput_.Blur();
    status_.clear();
    return {};
  }
  if (key.name != "enter") return proxyInput_.Update(key);
  ProxySetting setting = *proxyEdit_;
  std::string value = proxyInput_.Value();
  if (setting == ProxySetting::Address) {
    auto url = NormalizeProxyURL(value);
    // An invalid address keeps the editor open, with the error drawn under the input.
    if (!url.ok()) {
      setStatus(url.err.Message(), true);
      return {};
    }
    value = url.value;
  } else {
    // Secrets are only trimmed; an empty one is passed on, and ProxyControl::change replaces it
    // with a random value.
    value = std::string(text::TrimSpace(value));
  }
  proxyEdit_.reset();
  proxyInput_.Blur();
  status_.clear();
  // Asked first: a running proxy is restarted with the new setting.
  confirmText_ = std::string("Save the proxy's new ") + settingName(setting) +
                 (setting != ProxySetting::Address && value.empty() ? " (a random one)" : "") +
                 "? A running proxy is restarted with it.";
  // Nothing is stored yet: the apply message waits for the y answer.
  confirmMsg_ = proxyApplyMsg{setting, value};
  return {};
}

// Handles the apply, change, stop and state results; nullopt means the message is not about the
// proxy.
std::optional<ui::Cmd> Model::updateProxy(const ui::Msg& msg) {
  if (auto* apply = msg.As<proxyApplyMsg>()) {
    // Without a change function, the confirmed change has no effect.
    if (!proxyControl_.change) return ui::Cmd();
    setStatus(std::string("Saving the proxy's ") + settingName(apply->setting) + "...", false);
    // Runs off the loop: the change, then a fresh read of the store and of the proxy's state, so
    // the rows show what was really saved even after a failure.
    return ui::Cmd([control = proxyControl_, setting = apply->setting, value = apply->value]() -> ui::Msg {
      auto changed = control.change(setting, value);
      // restarted is true only when change succeeded and reported a restart.
      proxyChangedMsg out{setting, changed.err, changed.ok() && changed.value, LoadProxyStored(), {}};
      if (control.state) out.state = control.state();
      return out;
    });
  }
  if (auto* changed = msg.As<proxyChangedMsg>()) {
    // Stored values and state are replaced even when err is set, since the result carries a fresh
    // read either way.
    stored_.proxy = changed->stored;
    proxyState_ = changed->state;
    proxyLoading_ = false;
    std::string name = settingName(changed->setting);
    if (changed->err) {
      setStatus("Proxy " + name + ": " + changed->err.Message(), true);
    } else {
      setStatus("Proxy " + name + " saved" + (changed->restarted ? "; the proxy was restarted with it" : ""), false);
    }
    buildOtherTab();
    // The proxy's provider is built with these settings: the registry is rebuilt.
    return ui::Yield(ServiceRegistryChangedMsg{});
  }
  if (msg.Is<proxyStopConfirmedMsg>()) {
    if (!proxyControl_.stop) return ui::Cmd();
    setStatus("Stopping the proxy...", false);
    return ui::Cmd([control = proxyControl_]() -> ui::Msg {
      proxyStoppedMsg out{control.stop(), {}};
      if (control.state) out.state = control.state();
      return out;
    });
  }
  if (auto* stopped = msg.As<proxyStoppedMsg>()) {
    proxyState_ = stopped->state;
    proxyLoading_ = false;
    if (stopped->err) {
      setStatus("Stop error: " + stopped->err.Message(), true);
    } else {
      setStatus("Proxy stopped", false);
    }
    buildOtherTab();
    return ui::Cmd();
  }
  if (auto* state = msg.As<proxyStateMsg>()) {
    proxyState_ = state->state;
    proxyLoading_ = false;
    buildOtherTab();
    return ui::Cmd();
  }
  // Only while editing, and only for messages that are neither keys nor resizes, which are handled
  // elsewhere.
  if (proxyEdit_ && !msg.Is<ui::KeyMsg>() && !msg.Is<ui::WindowSizeMsg>()) {
    // The cursor's blink.
    if (auto cmd = proxyInput_.Update(msg)) return cmd;
  }
  return std::nullopt;
}

// The input is copied so the const view can set width and placeholder style; 70 − 24 leaves 46
// columns. Needs proxyEdit_ set.
std::string Model::proxyEditView() const {
  static constexpr int width = 70;
  auto input = proxyInput_;
  input.width = width - 24;
  input.placeholderStyle = theme::TextMuted();
  std::string label = std::string("Proxy ") + settingName(*proxyEdit_) + ": ";
  std::string out = "\n" + theme::TextCyan().Render(label) + input.View();
  if (!status_.empty()) out += "\n" + theme::TextError().Render(ui::Wrap(status_, width));
  return out;
}

}  // namespace zelvik::screens::settings
