/*
 * Builds the settings screen's four tabs of rows from a snapshot of the secrets store and the
 * services config, moves a cursor that skips headers, and turns Enter on a row into the message
 * its action returns. Store reads and writes run in commands; storeThenReload attaches a fresh
 * LoadStored snapshot to each result, and its handler replaces stored_ and rebuilds the tab
 * concerned. Key reset and service deletion wait for a y answer held in confirmText_ and
 * confirmMsg_. Unhandled actions are yielded to the root, and changes that affect providers yield
 * ServiceRegistryChangedMsg.
 */
#include "screens/settings/settings.h"

#include <algorithm>
#include <utility>

#include "core/text.h"
#include "contract/registry.h"
#include "screens/msgs.h"
#include "store/prefs/prefs.h"
#include "store/secrets/secrets.h"
#include "store/services/config.h"
#include "store/services/presets.h"
#include "store/services/validate.h"
#include "ui/style/border.h"
#include "ui/style/layout.h"
#include "ui/style/sanitize.h"
#include "ui/style/wrap.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::settings {

namespace {

// Indexed by activeTab_, so the order gives each tab its label in the bar.
const char* const tabLabels[numTabs] = {"API Keys", "Services", "Other", "Themes"};
// Secrets key and default for OmniRoute's address; the key reset removes this key too.
constexpr const char* omniURLKey = "omniroute_url";
constexpr const char* omniURLDefault = "http://localhost:20128";

// Headers are drawn muted and never take the cursor.
item header(std::string label, std::string value = "") { return item{std::move(label), std::move(value), true, {}}; }

item action(std::string label, std::string value, std::function<ui::Msg()> act) {
  return item{std::move(label), std::move(value), false, std::move(act)};
}

// Turns a fixed message into an item action; each Enter gets a copy of it.
template <class M>
std::function<ui::Msg()> returns(M msg) {
  return [msg]() -> ui::Msg { return msg; };
}

// Runs `work` off the loop, then answers with what is stored afterwards.
template <class M>
ui::Cmd storeThenReload(std::function<M()> work) {
  // The work and the reload run in one command, so the reload sees the write. M needs a `stored`
  // field.
  return ui::Cmd([work = std::move(work)]() -> ui::Msg {
    M msg = work();
    msg.stored = LoadStored();
    return msg;
  });
}

// The GeekAI host without its API path, as the preset is configured.
std::string geekAIHost() {
  auto preset = store::services::GetPreset("geekai");
  if (!preset) return "";
  auto base = preset->BaseURL;
  if (base.ends_with("/api/v1")) base.resize(base.size() - std::string("/api/v1").size());
  return base;
}

constexpr int boxWidth = 70;

}  // namespace

Result<std::string> Model::NormalizeOmniURL(std::string_view typed) {
  std::string url(text::TrimSpace(typed));
  if (url.empty()) return Error::New("URL is required", ErrorKind::InvalidInput);
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return Error::New("URL must not contain spaces", ErrorKind::InvalidInput);
  }
  const auto scheme = url.find("://");
  if (scheme != std::string::npos && !url.starts_with("http://") && !url.starts_with("https://")) {
    return Error::New("URL must use https:// (or http://localhost for a local router)", ErrorKind::InvalidInput);
  }
  // A bare "localhost:20128" means the plain local router, not https on it.
  if (scheme == std::string::npos && store::services::IsLoopbackHTTP("http://" + url)) url = "http://" + url;
  url = store::services::NormalizeBaseURL(url);
  if (url.ends_with("/v1")) url.resize(url.size() - 3);
  while (url.ends_with("/")) url.pop_back();
  const bool secure = url.starts_with("https://") && url.size() > std::string_view("https://").size();
  if (!secure && !store::services::IsLoopbackHTTP(url)) {
    return Error::New("URL must use https:// (or http://localhost for a local router)", ErrorKind::InvalidInput);
  }
  return url;
}

// Blocking store reads. Only providers that need a key are checked, and a key counts when the read
// succeeds and the value is non-empty (not trimmed). A failed config load sets servicesOK false
// and leaves services empty.
Stored LoadStored() {
  Stored out;
  for (const auto& provider : providers::DefaultRegistry()->All()) {
    if (!provider->RequiresKey()) continue;
    auto key = store::secrets::Get(providers::resolveKeyRef(provider->ID()));
    if (key.ok() && !key.value().empty()) out.keyed.insert(provider->ID());
  }
  auto config = store::services::Load();
  out.servicesOK = config.ok();
  if (config.ok()) out.services = config.value().Services;
  auto url = store::secrets::Get(omniURLKey);
  if (url.ok()) out.omniURL = url.value();
  return out;
}

Model::Model(int width, int height, Stored stored, DustCLI dust)
    : width_(width), height_(height), stored_(std::move(stored)), dust_(std::move(dust)) {
  buildAllTabs();
}

// The only start-up work is the Dust status check; dust_.status must be set.
ui::Cmd Model::Init() { return dustStatusCmd(); }

ui::Cmd Model::dustStatusCmd() {
  return ui::Cmd([status = dust_.status]() -> ui::Msg { return dustStatusResultMsg{status()}; });
}

// Every status is cleaned before it is kept, since texts carry store and service errors.
void Model::setStatus(const std::string& text, bool failure) {
  status_ = ui::SanitizeForDisplay(text);
  statusErr_ = failure;
}

// Three rows per item with 10 rows kept for the rest. Example: height 40 gives 30 / 3 = 10 items;
// height 15 gives max(5, 9) / 3 = 3.
int Model::VisibleItems() const { return std::max(height_ - 10, 9) / 3; }

void Model::buildAllTabs() {
  buildAPIKeysTab();
  buildServicesTab();
  buildOtherTab();
  buildThemesTab();
}

// One heading per keyed provider, telling only whether a key is stored, followed by Update,
// Validate and Delete. With no such provider a single header is left, and the cursor has nowhere
// to go.
void Model::buildAPIKeysTab() {
  auto& tab = tabs_[tabAPIKeys];
  tab.items.clear();
  for (const auto& provider : providers::DefaultRegistry()->Visible(false)) {
    if (!provider->RequiresKey()) continue;
    auto id = provider->ID();
    tab.items.push_back(header(provider->Name(), stored_.keyed.count(id) ? "set (hidden)" : "not set"));
    tab.items.push_back(action("  [Update]", "change API key", returns(APIKeyRequestMsg{id, provider->Name()})));
    tab.items.push_back(action("  [Validate]", "test key", returns(ValidateKeyRequestMsg{id})));
    tab.items.push_back(action("  [Delete]", "remove from keystore", returns(DeleteKeyRequestMsg{id})));
  }
  if (tab.items.empty()) tab.items.push_back(header("No providers with API keys"));
  // A rebuild keeps the cursor's index when it still fits, moving it off any header.
  settleCursor(tab);
}

void Model::buildServicesTab() {
  auto& tab = tabs_[tabServices];
  tab.items.clear();
  // The Dust rows appear when hidden beta is shown or Dust is not hidden beta.
  if (showHiddenBeta_ || !providers::IsHiddenBeta("dust")) {
    tab.items.push_back(header("-- Dust --"));
    tab.items.push_back(item{"Status", dustStatusText(), false, {}});
    tab.items.push_back(action("  [Login]", "in-app auth", returns(DustLoginRequestMsg{})));
    tab.items.push_back(action("  [Logout]", "clear session", returns(DustLogoutRequestMsg{})));
    tab.items.push_back(action("  [Switch Workspace]", "re-authenticate", returns(DustSwitchWorkspaceMsg{})));
  }
  tab.items.push_back(header("-- Custom Services --"));
  // When the config failed to load, only the Add action follows the heading.
  if (stored_.servicesOK) {
    for (const auto& entry : stored_.services) {
      auto id = entry.ID;
      tab.items.push_back(item{"  " + entry.Name,
                               entry.Transport.BaseURL + "  [" + (entry.Enabled ? "enabled" : "disabled") + "]",
                               false,
                               {}});
      // The message carries the opposite of the state at build time; the reload rebuilds the tab
      // with the new state.
      tab.items.push_back(
          action("    [Enable/Disable]", "toggle " + id, returns(toggleServiceMsg{id, !entry.Enabled})));
      tab.items.push_back(action("    [Edit]", "edit " + id, returns(EditServiceRequestMsg{entry})));
      tab.items.push_back(action("    [Delete]", "remove " + id, returns(deleteServiceMsg{id})));
    }
  }
  tab.items.push_back(
      action("  [+ Add Service]", "add OpenAI-compatible custom service", returns(AddServiceRequestMsg{})));
  if (showHiddenBeta_) {
    auto host = geekAIHost();
    tab.items.push_back(action("  [+ GeekAI Preset]", "quick add " + host + " with prefilled URL",
                               returns(AddServicePresetRequestMsg{"geekai"})));
    tab.items.push_back(action("  [+ GeekAI Anthropic Preset]", "quick add " + host + "/api for Anthropic SDK mode",
                               returns(AddServicePresetRequestMsg{"geekai_anthropic"})));
  }
  settleCursor(tab);
}

// Rebuilt after URL saves and key resets, so the URL row follows stored_.
void Model::buildOtherTab() {
  auto& tab = tabs_[tabOther];
  tab.items.clear();
  tab.items.push_back(header("-- OmniRoute --"));
  tab.items.push_back(item{"URL", !stored_.omniURL.empty() ? stored_.omniURL : omniURLDefault, false, {}});
  tab.items.push_back(action("  [Set URL]", "change OmniRoute base URL", returns(omniURLEditMsg{})));
  tab.items.push_back(header("-- Danger Zone --"));
  tab.items.push_back(action("  [Reset All Keys]", "WARNING: removes all saved API keys", returns(resetKeysMsg{})));
  settleCursor(tab);
}

void Model::buildThemesTab() {
  auto& tab = tabs_[tabThemes];
  tab.items.clear();
  tab.items.push_back(header("-- Choose Theme --"));
  for (const auto& palette : theme::Themes()) {
    std::string name(palette.Name);
    // The active theme gets a check mark; a rebuild after a change moves it.
    bool active = palette.Name == theme::ActiveName();
    tab.items.push_back(
        action((active ? "✓ " : "  ") + name, active ? name + "  ← active" : name, returns(themeChangedMsg{name})));
  }
  settleCursor(tab);
}

// Resets an out-of-range cursor to 0, then steps forward, wrapping, past headers; `tries` ends the
// loop when every item is a header. Then the window follows the cursor.
void Model::settleCursor(tabState& tab) {
  int count = static_cast<int>(tab.items.size());
  if (tab.cursor >= count) tab.cursor = 0;
  for (int tries = 0; tries < count && tab.items[static_cast<std::size_t>(tab.cursor)].header; ++tries) {
    tab.cursor = (tab.cursor + 1) % count;
  }
  scrollToCursor(tab);
}

// Keeps the cursor inside the window and the window inside the list. Example: 5 visible, 12 items,
// cursor 9, offset 0 gives offset 5, under the cap 12 − 5 = 7. With fewer items than fit, count −
// visible is negative and max gives 0.
void Model::scrollToCursor(tabState& tab) {
  int visible = VisibleItems();
  int count = static_cast<int>(tab.items.size());
  if (tab.cursor < tab.scrollOffset) tab.scrollOffset = tab.cursor;
  if (tab.cursor >= tab.scrollOffset + visible) tab.scrollOffset = tab.cursor - visible + 1;
  tab.scrollOffset = std::max(0, std::min(tab.scrollOffset, count - visible));
}

// Steps, wrapping, until it reaches a non-header. With no selectable item (an empty tab included)
// it returns first, which also keeps the loop from running forever. The double modulo handles
// negative steps: cursor 0, step −1, count 8 gives (−1 % 8 + 8) % 8 = 7.
void Model::moveCursor(int step) {
  auto& tab = tabs_[static_cast<std::size_t>(activeTab_)];
  int count = static_cast<int>(tab.items.size());
  bool any = std::any_of(tab.items.begin(), tab.items.end(), [](const item& i) { return !i.header; });
  if (!any) return;
  int cursor = tab.cursor;
  do {
    cursor = ((cursor + step) % count + count) % count;
  } while (tab.items[static_cast<std::size_t>(cursor)].header);
  tab.cursor = cursor;
  scrollToCursor(tab);
}

// Checking; authenticated, with the user and workspace when known; installed only; or not
// installed, with the install command.
std::string Model::dustStatusText() const {
  if (dustLoading_) return "checking...";
  if (dustSt_.Installed && dustSt_.Authenticated) {
    std::string text = "authenticated";
    // Read from the Dust tool's output: drawn cleaned.
    if (!dustSt_.UserInfo.empty()) text += "  " + ui::SanitizeForDisplay(dustSt_.UserInfo);
    if (!dustSt_.Workspace.empty()) text += "  ws:" + ui::SanitizeForDisplay(dustSt_.Workspace);
    return text;
  }
  if (dustSt_.Installed) return "installed, not authenticated";
  return "not installed  [npm install -g @dust-tt/dust-cli]";
}

// Requests start commands; results replace stored_ where they carry it and rebuild the tabs
// concerned. Unmatched non-key messages are ignored, and keys go to updateKey.
ui::Cmd Model::Update(const ui::Msg& msg) {
  if (auto* request = msg.As<DeleteKeyRequestMsg>()) {
    auto provider = providers::DefaultRegistry()->Get(request->ProviderID);
    std::string name = provider ? provider->Name() : request->ProviderID;
    // The name is looked up on the loop, before the command runs, so the status can use it.
    return storeThenReload<keyDeletedMsg>([id = request->ProviderID, name] {
      return keyDeletedMsg{name, store::secrets::Delete(providers::resolveKeyRef(id)), {}};
    });
  }
  if (auto* deleted = msg.As<keyDeletedMsg>()) {
    // A key that was not there is gone all the same; any other failure leaves it stored.
    if (deleted->err && !store::secrets::IsNotFound(deleted->err)) {
      setStatus("Delete error: " + deleted->name + ": " + deleted->err.Message(), true);
    } else {
      setStatus("Key deleted: " + deleted->name, false);
    }
    stored_ = deleted->stored;
    buildAPIKeysTab();
    return {};
  }
  if (auto* request = msg.As<ValidateKeyRequestMsg>()) {
    auto provider = providers::DefaultRegistry()->Get(request->ProviderID);
    if (!provider) {
      setStatus("Provider " + request->ProviderID + " not found", true);
      return {};
    }
    // The key is read in one command and validated in a second, so the store read and the check
    // both stay off the loop.
    return ui::Cmd([id = request->ProviderID]() -> ui::Msg {
      auto key = store::secrets::Get(providers::resolveKeyRef(id));
      return keyToValidateMsg{id, key.ok() ? key.value() : std::string()};
    });
  }
  if (auto* toValidate = msg.As<keyToValidateMsg>()) {
    auto provider = providers::DefaultRegistry()->Get(toValidate->providerID);
    if (!provider) {
      setStatus("Provider " + toValidate->providerID + " not found", true);
      return {};
    }
    // A failed read arrives as an empty key and is reported as not set.
    if (toValidate->key.empty()) {
      setStatus("Key for " + provider->Name() + " not set", true);
      return {};
    }
    setStatus("Checking " + provider->Name() + "...", false);
    return ui::Cmd([provider, key = toValidate->key]() -> ui::Msg {
      return validateKeyResultMsg{provider->ID(), provider->ValidateKey(Context::Background(), key)};
    });
  }
  if (auto* result = msg.As<validateKeyResultMsg>()) {
    if (result->err) {
      setStatus("x " + result->providerID + ": " + result->err.Message(), true);
    } else {
      setStatus("OK key valid: " + result->providerID, false);
    }
    return {};
  }
  // Goes on through every provider and the router URL after a failure; the first failure other
  // than a missing key is reported.
  if (msg.Is<resetKeysMsg>()) {
    return storeThenReload<keysResetMsg>([] {
      Error failure;
      for (const auto& provider : providers::DefaultRegistry()->All()) {
        auto err = store::secrets::Delete(providers::resolveKeyRef(provider->ID()));
        if (err && !store::secrets::IsNotFound(err) && !failure) failure = err;
      }
      auto err = store::secrets::Delete(omniURLKey);
      if (err && !store::secrets::IsNotFound(err) && !failure) failure = err;
      return keysResetMsg{failure, {}};
    });
  }
  if (auto* reset = msg.As<keysResetMsg>()) {
    if (reset->err) {
      setStatus("Reset error: " + reset->err.Message(), true);
    } else {
      setStatus("All keys deleted", false);
    }
    stored_ = reset->stored;
    buildAPIKeysTab();
    buildOtherTab();
    // Providers were built with the old keys and router address: the registry is rebuilt.
    return ui::Yield(ServiceRegistryChangedMsg{});
  }
  // stored_ is replaced before the error check, so the URL row shows what the store holds even
  // after a failed save.
  if (auto* saved = msg.As<omniURLSavedMsg>()) {
    stored_ = saved->stored;
    buildOtherTab();
    if (saved->err) {
      setStatus("Save error: " + saved->err.Message(), true);
      return {};
    }
    setStatus("OmniRoute URL: " + saved->url, false);
    // The router's provider is built with the address: the registry is rebuilt.
    return ui::Yield(ServiceRegistryChangedMsg{});
  }
  // While editing, blink ticks reach the input before the branches below; when the input has no
  // command for the message, it falls through to them.
  if (editingURL_ && !msg.Is<ui::KeyMsg>() && !msg.Is<ui::WindowSizeMsg>()) {
    // The cursor's blink.
    if (auto cmd = urlInput_.Update(msg)) return cmd;
  }
  if (auto* changed = msg.As<registryAndRefreshMsg>()) {
    stored_ = changed->stored;
    buildServicesTab();
    return ui::Yield(ServiceRegistryChangedMsg{});
  }
  if (auto* result = msg.As<dustStatusResultMsg>()) {
    dustLoading_ = false;
    dustSt_ = result->s;
    buildServicesTab();
    return {};
  }
  if (auto* result = msg.As<dustLogoutResultMsg>()) {
    if (result->err) {
      setStatus("Logout error: " + result->err.Message(), true);
    } else {
      setStatus("Logged out of Dust", false);
    }
    // A logout leaves the shown status stale, so a new check is started.
    dustLoading_ = true;
    buildServicesTab();
    return dustStatusCmd();
  }
  if (msg.Is<DustLogoutRequestMsg>()) {
    // Handled here: the root does not know this request, so sending it on would only
    // bring it back.
    setStatus("Logging out...", false);
    return ui::Cmd([logout = dust_.logout]() -> ui::Msg { return dustLogoutResultMsg{logout()}; });
  }
  // A resize changes VisibleItems, so each tab's window is clamped again.
  if (auto* size = msg.As<ui::WindowSizeMsg>()) {
    width_ = size->width;
    height_ = size->height;
    for (auto& tab : tabs_) scrollToCursor(tab);
    return {};
  }
  if (auto* key = msg.As<ui::KeyMsg>()) return updateKey(*key);
  return {};
}

// Order matters: ctrl+c quits in any mode, then a pending question takes the key, then the URL
// editor, then the beta toggle, then navigation.
ui::Cmd Model::updateKey(const ui::KeyMsg& key) {
  if (key.name == "ctrl+c") return ui::Cmd::Quit();
  if (!confirmText_.empty()) {
    // Only "y" goes ahead; any other key, Esc included, cancels and does nothing else.
    confirmText_.clear();
    // The held message is cleared before it is acted on, so a second key cannot repeat it.
    auto msg = std::exchange(confirmMsg_, ui::Msg());
    if (key.name == "y" || key.name == "Y") return perform(msg);
    setStatus("Cancelled", false);
    return {};
  }
  if (editingURL_) return updateURLKey(key);
  if (IsHiddenBetaToggle(key)) {
    showHiddenBeta_ = !showHiddenBeta_;
    buildServicesTab();
    return {};
  }
  // Any key that reaches navigation clears the last status.
  status_.clear();
  statusErr_ = false;
  const auto& k = key.name;
  if (k == "up" || k == "k") {
    moveCursor(-1);
  } else if (k == "down" || k == "j") {
    moveCursor(1);
  } else if (k == "tab" || k == "right" || k == "l") {
    // Tabs wrap both ways: right from Themes goes to API Keys, left from API Keys to Themes. Each
    // tab keeps its own cursor.
    activeTab_ = (activeTab_ + 1) % numTabs;
  } else if (k == "shift+tab" || k == "left" || k == "h") {
    activeTab_ = (activeTab_ + numTabs - 1) % numTabs;
  } else if (k == "r" || k == "R") {
    dustLoading_ = true;
    buildServicesTab();
    return dustStatusCmd();
  } else if (k == "enter") {
    return activate();
  } else if (k == "esc") {
    return NavigateTo(ScreenWelcome);
  } else if (k == "ctrl+c") {
    return ui::Cmd::Quit();
  }
  return {};
}

// Reset and service deletion ask first, the OmniRoute item opens the URL editor, and every other
// action goes straight to perform.
ui::Cmd Model::activate() {
  const auto& tab = tabs_[static_cast<std::size_t>(activeTab_)];
  if (tab.cursor >= static_cast<int>(tab.items.size())) return {};
  const auto& chosen = tab.items[static_cast<std::size_t>(tab.cursor)];
  if (chosen.header || !chosen.action) return {};
  auto msg = chosen.action();
  if (msg.Is<resetKeysMsg>()) {
    confirmText_ = "Delete ALL saved API keys and the OmniRoute URL?";
    confirmMsg_ = msg;
    return {};
  }
  if (auto* remove = msg.As<deleteServiceMsg>()) {
    confirmText_ = "Delete custom service " + text::Quote(remove->id) + "?";
    confirmMsg_ = msg;
    return {};
  }
  if (msg.Is<omniURLEditMsg>()) {
    editingURL_ = true;
    urlInput_.prompt = "";
    urlInput_.placeholder = omniURLDefault;
    urlInput_.SetValue(stored_.omniURL);
    urlInput_.CursorEnd();
    return urlInput_.Focus();
  }
  return perform(msg);
}

// Invalid input stays in the editor with the error under it; a valid URL closes the editor and is
// saved in a command.
ui::Cmd Model::updateURLKey(const ui::KeyMsg& key) {
  if (key.name == "esc") {
    editingURL_ = false;
    urlInput_.Blur();
    status_.clear();
    return {};
  }
  if (key.name != "enter") return urlInput_.Update(key);
  auto url = NormalizeOmniURL(urlInput_.Value());
  if (!url.ok()) {
    setStatus(url.error().Message(), true);
    return {};
  }
  editingURL_ = false;
  urlInput_.Blur();
  setStatus("Saving OmniRoute URL...", false);
  return storeThenReload<omniURLSavedMsg>([url = url.value()] {
    return omniURLSavedMsg{url, store::secrets::Set(omniURLKey, url), {}};
  });
}

// Runs an action, either at once or after a y answer. Logout and reset go back through Update,
// which starts their commands. Toggle and delete results are discarded, and the reload shows what
// the config holds. A theme is applied on the loop and only its preference is written in a
// command. Other actions are yielded to the root.
ui::Cmd Model::perform(const ui::Msg& msg) {
  if (msg.Is<DustLogoutRequestMsg>()) return Update(msg);
  if (msg.Is<resetKeysMsg>()) return Update(msg);
  if (msg.Is<AddServiceRequestMsg>()) return NavigateTo(ScreenServiceForm);
  if (auto* toggle = msg.As<toggleServiceMsg>()) {
    return storeThenReload<registryAndRefreshMsg>([id = toggle->id, enable = toggle->enable] {
      (void)store::services::SetEnabled(id, enable);
      return registryAndRefreshMsg{};
    });
  }
  if (auto* remove = msg.As<deleteServiceMsg>()) {
    return storeThenReload<registryAndRefreshMsg>([id = remove->id] {
      (void)store::services::DeleteService(id);
      return registryAndRefreshMsg{};
    });
  }
  if (auto* change = msg.As<themeChangedMsg>()) {
    theme::SetTheme(change->name);
    setStatus("Theme: " + change->name, false);
    buildThemesTab();
    return ui::Cmd([name = change->name]() -> ui::Msg {
      store::prefs::SetTheme(name);
      return {};
    });
  }
  return ui::Yield(msg);
}

// Draws items from scrollOffset for VisibleItems, with counts of those hidden above and below. A
// selectable item takes a label line and an indented value line, and items are parted by blank
// lines.
std::string Model::itemBox() const {
  const auto& tab = tabs_[static_cast<std::size_t>(activeTab_)];
  int visible = VisibleItems();
  int count = static_cast<int>(tab.items.size());
  int end = std::min(count, tab.scrollOffset + visible);
  std::vector<std::string> parts;
  if (tab.scrollOffset > 0)
    parts.push_back(theme::TextMuted().Render("  up " + std::to_string(tab.scrollOffset) + " more"));
  for (int i = tab.scrollOffset; i < end; ++i) {
    const auto& it = tab.items[static_cast<std::size_t>(i)];
    // Labels and values carry provider and service names and addresses from services.json.
    const auto label = ui::SanitizeForDisplay(it.label);
    const auto value = ui::SanitizeForDisplay(it.value);
    if (it.header) {
      // A provider's heading also tells whether its key is stored.
      std::string line = theme::TextMuted().Render(label);
      if (!value.empty()) line += theme::TextMuted().Render("  · " + value);
      parts.push_back(line);
      continue;
    }
    bool current = i == tab.cursor;
    std::string line = current ? theme::TextCyan().Render("> ") : "  ";
    line += current ? theme::TextCyan().Bold().Render(label) : theme::TextPrimary().Render(label);
    line += "\n   " + (current ? theme::TextSecondary() : theme::TextMuted()).Render(value);
    parts.push_back(line);
  }
  if (end < count) parts.push_back(theme::TextMuted().Render("  down " + std::to_string(count - end) + " more"));
  std::string body;
  for (std::size_t i = 0; i < parts.size(); ++i) body += (i ? "\n\n" : "") + parts[i];
  return ui::Style()
      .Border(ui::RoundedBorder())
      .BorderForeground(theme::ColBorder())
      .Padding(1, 3)
      .Width(boxWidth)
      .Render(body);
}

// Tab bar, item box, one status area and the footer, centred in the window. The status area shows
// the y/n question first, else the URL editor with any error, else the last status.
std::string Model::View() const {
  std::string bar;
  for (int i = 0; i < numTabs; ++i) {
    if (i > 0) bar += theme::TextMuted().Render(" | ");
    bar += i == activeTab_ ? theme::TextCyan().Bold().Render(std::string("[ ") + tabLabels[i] + " ]")
                           : theme::TextMuted().Render(std::string("  ") + tabLabels[i] + "  ");
  }
  std::string status;
  if (!confirmText_.empty()) {
    status = "\n" + theme::TextWarning().Render(ui::Wrap(confirmText_ + " (y/n)", boxWidth));
  } else if (editingURL_) {
    // One line, in the place of the status, so the screen keeps its height at 24 rows.
    auto input = urlInput_;
    input.width = boxWidth - 16;
    input.placeholderStyle = theme::TextMuted();
    status = "\n" + theme::TextCyan().Render("OmniRoute URL: ") + input.View();
    if (!status_.empty()) status += "\n" + theme::TextError().Render(ui::Wrap(status_, boxWidth));
  } else if (!status_.empty()) {
    // Statuses carry service and store errors: cleaned, and wrapped to the box above.
    status = "\n" + (statusErr_ ? theme::TextError() : theme::TextSuccess()).Render(ui::Wrap(status_, boxWidth));
  }
  const auto& key = theme::KeyHintStyle();
  std::string footer = key.Render("Tab/Left/Right") + " tabs  " + key.Render("Up/Down") + " navigate  " +
                       key.Render("Enter") + " action  " + key.Render("R") + " refresh  " + key.Render("Esc") + " back";
  auto view = ui::JoinVertical(ui::Center, {theme::TextBold().Render("Settings"), "", bar, "", itemBox(), status, "",
                                            theme::FooterStyle().Render(footer)});
  // Before any size message arrives the width is 0, and the view is returned unplaced.
  if (width_ <= 0) return view;
  return ui::Place(width_, height_, ui::Center, ui::Center, view);
}

}  // namespace zelvik::screens::settings
