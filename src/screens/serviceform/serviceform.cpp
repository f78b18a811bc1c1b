// The service form's state changes: the steps, their checks, the connection test and the
// save, each slow part started as a command.
#include "screens/serviceform/serviceform.h"

#include <algorithm>

#include "core/text.h"
#include "screens/msgs.h"
#include "store/secrets/secrets.h"
#include "store/services/validate.h"

namespace zelvik::screens::serviceform {

using store::services::AuthModeAPIKey;
using store::services::AuthModeNone;
using store::services::ServiceEntry;

namespace {

std::string trimmed(const ui::TextInput& input) { return std::string(text::TrimSpace(input.Value())); }

// The first model name of the entry's manual list; "" when the list is empty.
std::string firstManualModel(const ServiceEntry& entry) {
  return entry.Models.Manual.empty() ? std::string() : entry.Models.Manual.front();
}

// An entry with a valid name and address, so that a check of it can only fail on `id`.
ServiceEntry probeWithID(const std::string& id) {
  ServiceEntry probe;
  probe.ID = id;
  probe.Name = "x";
  probe.Transport.BaseURL = "https://example.com/v1";
  return probe;
}

}  // namespace

Services StoreServices() {
  Services s;
  s.loadConfig = [] { return store::services::Load(); };
  s.saveKey = [](const std::string& name, const std::string& key) { return store::secrets::Set(name, key); };
  s.readKey = [](const std::string& name) { return store::secrets::Get(name); };
  s.deleteKey = [](const std::string& name) { return store::secrets::Delete(name); };
  s.addService = [](const ServiceEntry& entry) { return store::services::AddService(entry); };
  s.replaceService = [](const std::string& originalID, const ServiceEntry& entry) {
    return store::services::ReplaceService(originalID, entry);
  };
  return s;
}

int InputWidth(int width) {
  if (width <= 0) return 52;
  return std::clamp(width - 36, 36, 72);
}

Model::Model(Services services, int width, int height)
    : services_(std::move(services)), authMode_(AuthModeAPIKey), transport_(store::services::TransportOpenAIChat) {
  inputs_[0].placeholder = "my-service";
  inputs_[0].charLimit = 64;
  inputs_[1].placeholder = "My Custom Service";
  inputs_[1].charLimit = 128;
  inputs_[2].placeholder = "https://api.example.com/v1";
  inputs_[2].charLimit = 512;
  keyInput_.placeholder = "sk-...";
  keyInput_.charLimit = 1024;
  keyInput_.echoMode = ui::EchoMode::Password;
  keyInput_.echoCharacter = "*";
  modelsInput_.placeholder = "model-a, model-b";
  modelsInput_.charLimit = 4096;
  for (auto* input : allInputs()) input->prompt = "";
  setSize(width, height);
  (void)inputs_[0].Focus();
}

Model Model::New(Services services, int width, int height) { return Model(std::move(services), width, height); }

Model Model::NewFromPreset(Services services, const store::services::Preset& preset, int width, int height) {
  Model form(std::move(services), width, height);
  form.applyPreset(preset);
  return form;
}

Model Model::NewEdit(Services services, const ServiceEntry& entry, int width, int height) {
  Model form(std::move(services), width, height);
  form.editMode_ = true;
  form.originalID_ = entry.ID;
  form.original_ = entry;
  form.inputs_[0].SetValue(entry.ID);
  form.inputs_[1].SetValue(entry.Name);
  form.inputs_[2].SetValue(entry.Transport.BaseURL);
  for (auto& input : form.inputs_) input.CursorEnd();
  form.authMode_ = entry.Auth.Mode;
  form.transport_ = entry.Transport.Type.empty() ? store::services::TransportOpenAIChat : entry.Transport.Type;
  if (entry.Models.Source == store::services::ModelSourceManual) {
    std::string list;
    for (const auto& model : entry.Models.Manual) list += (list.empty() ? "" : ", ") + model;
    form.modelsInput_.SetValue(list);
    form.modelsInput_.CursorEnd();
  }
  if (form.keepsStoredKey()) form.keyInput_.placeholder = "(stored key kept)";
  return form;
}

void Model::applyPreset(const store::services::Preset& preset) {
  inputs_[0].SetValue(text::TrimSpace(preset.ID));
  inputs_[1].SetValue(text::TrimSpace(preset.Name));
  inputs_[2].SetValue(store::services::NormalizeBaseURL(preset.BaseURL));
  for (auto& input : inputs_) input.CursorEnd();
  if (!preset.Transport.empty()) transport_ = preset.Transport;
  presetNote_ = std::string(text::TrimSpace(preset.Note));
  stopTest();  // a running test was for the values just replaced
  (void)focus(stepKey);
  errorMsg_.clear();
}

void Model::setSize(int width, int height) {
  width_ = width;
  height_ = height;
  for (auto* input : allInputs()) input->width = InputWidth(width);
}

std::string Model::InputValue(step s) const {
  if (s == stepKey) return keyInput_.Value();
  if (s >= stepID && s <= stepURL) return inputs_[static_cast<std::size_t>(s)].Value();
  return "";
}

ui::TextInput* Model::inputFor(step s) {
  if (s == stepKey) return &keyInput_;
  if (s == stepTest) return &modelsInput_;
  if (s >= stepID && s <= stepURL) return &inputs_[static_cast<std::size_t>(s)];
  return nullptr;
}

ui::Cmd Model::focus(step s) {
  current_ = s;
  for (auto* input : allInputs()) input->Blur();
  if (auto* input = inputFor(s)) return input->Focus();
  return {};
}

ServiceEntry Model::BuildEntry() const {
  // An edit starts from the stored entry, so what the form does not ask for survives.
  ServiceEntry entry = editMode_ ? original_ : ServiceEntry{};
  entry.ID = trimmed(inputs_[0]);
  entry.Name = trimmed(inputs_[1]);
  if (!editMode_) entry.Enabled = true;
  if (entry.Kind.empty()) entry.Kind = "chat";
  entry.Transport.Type = transport_;
  entry.Transport.BaseURL = store::services::NormalizeBaseURL(inputs_[2].Value());
  entry.Auth.Mode = authMode_;
  auto models = store::services::ParseModelList(modelsInput_.Value());
  entry.Models.Source = models.empty() ? store::services::ModelSourceAuto : store::services::ModelSourceManual;
  entry.Models.Manual = std::move(models);
  if (authMode_ != AuthModeAPIKey) {
    entry.Auth.SecretKey.clear();
  } else if (!(editMode_ && entry.ID == originalID_ && original_.Auth.Mode == AuthModeAPIKey &&
               !original_.Auth.SecretKey.empty())) {
    // A hand-chosen secret name of an unrenamed entry is kept; otherwise the form's own.
    entry.Auth.SecretKey = "custom/" + entry.ID + "/api_key";
  }
  return entry;
}

ui::Cmd Model::Init() { return ui::Blink(); }

bool Model::keepsStoredKey() const { return !originalKeyName().empty(); }

std::string Model::originalKeyName() const {
  if (!editMode_ || original_.Auth.Mode != AuthModeAPIKey) return "";
  return original_.Auth.SecretKey;
}

ui::Cmd Model::Update(const ui::Msg& msg) {
  if (auto* size = msg.As<ui::WindowSizeMsg>()) {
    setSize(size->width, size->height);
    return {};
  }
  if (auto* checked = msg.As<idCheckedMsg>()) {
    checkingID_ = false;
    // The user may have left the step or changed the identifier meanwhile.
    if (current_ != stepID || checked->id != trimmed(inputs_[0])) return {};
    if (checked->inUse) {
      errorMsg_ = "id " + text::Quote(checked->id) + " already in use";
      return {};
    }
    return focus(stepName);
  }
  if (auto* done = msg.As<testDoneMsg>()) {
    if (done->run != run_) return {};
    cancelTest_ = {};
    if (done->ok) {
      testRes_ = testOK;
      testErr_.clear();
      untested_ = false;
      return focus(stepConfirm);
    }
    testRes_ = testFailed;
    testErr_ = done->err;
    return {};
  }
  if (auto* failed = msg.As<saveFailedMsg>()) {
    if (failed->run != run_) return {};
    saving_ = false;
    saveErr_ = failed->err;
    return {};
  }
  if (auto* saved = msg.As<savedWithWarningMsg>()) {
    if (saved->run != run_) return {};
    saving_ = false;
    savedID_ = saved->id;
    savedWarning_ = saved->warning;
    return {};
  }
  if (auto* key = msg.As<ui::KeyMsg>()) return updateKey(*key);
  if (auto* input = inputFor(current_)) return input->Update(msg);
  return {};
}

ui::Cmd Model::updateKey(const ui::KeyMsg& key) {
  if (key.name == "ctrl+c") return ui::Cmd::Quit();
  // A save or an identifier check in flight finishes before anything else changes.
  if (saving_ || checkingID_) return {};
  // Saved, with a warning the user has now seen: any key leaves.
  if (!savedWarning_.empty()) return ui::Yield(DoneMsg{savedID_});
  if (!key.paste) {
    if (key.name == "enter") {
      errorMsg_.clear();
      return enter();
    }
    if (key.name == "esc") return back();
    if ((key.name == "tab" || key.name == "shift+tab") && current_ == stepAuth) {
      authMode_ = authMode_ == AuthModeAPIKey ? AuthModeNone : AuthModeAPIKey;
      return {};
    }
    if ((key.name == "tab" || key.name == "shift+tab") && current_ == stepURL) {
      transport_ = transport_ == store::services::TransportAnthropicMessages
                       ? store::services::TransportOpenAIChat
                       : store::services::TransportAnthropicMessages;
      return {};
    }
    if (key.name == "ctrl+s" && current_ == stepTest && testRes_ == testFailed) {
      // Saved as it is, untested: a gateway that answers neither a model list nor the
      // model asked for may still be what the user wants.
      untested_ = true;
      return focus(stepConfirm);
    }
    if (key.name == "ctrl+g") {
      if (editMode_) return {};
      if (auto preset = store::services::GetPreset("geekai")) applyPreset(*preset);
      return {};
    }
  }
  if (auto* input = inputFor(current_)) return input->Update(key);
  return {};
}

ui::Cmd Model::enter() {
  switch (current_) {
    case stepID: {
      auto id = trimmed(inputs_[0]);
      if (!store::services::ValidID(id)) {
        errorMsg_ = store::services::ValidateEntry(probeWithID(id)).Message();
        return {};
      }
      checkingID_ = true;
      return checkIDCmd(id);
    }
    case stepName:
      if (trimmed(inputs_[1]).empty()) {
        errorMsg_ = "display name cannot be empty";
        return {};
      }
      return focus(stepURL);
    case stepURL: {
      inputs_[2].SetValue(store::services::NormalizeBaseURL(inputs_[2].Value()));
      inputs_[2].CursorEnd();
      ServiceEntry probe;
      probe.ID = trimmed(inputs_[0]);
      probe.Name = trimmed(inputs_[1]);
      probe.Transport.BaseURL = inputs_[2].Value();
      if (Error err = store::services::ValidateEntry(probe)) {
        errorMsg_ = err.Message();
        return {};
      }
      return focus(stepAuth);
    }
    case stepAuth:
      if (authMode_ == AuthModeAPIKey) return focus(stepKey);
      (void)focus(stepTest);
      return runTest();
    case stepKey:
      if (trimmed(keyInput_).empty() && !keepsStoredKey()) {
        errorMsg_ = "API key cannot be empty";
        return {};
      }
      (void)focus(stepTest);
      return runTest();
    case stepTest:
      if (testRes_ == testRunning) return {};
      return runTest();
    case stepConfirm:
      return saveService();
  }
  return {};
}

ui::Cmd Model::back() {
  if (current_ == stepID) return ui::Yield(CancelMsg{});
  errorMsg_.clear();
  saveErr_.clear();
  switch (current_) {
    case stepTest:
      // A test the user walks away from is stopped; its result would be stale.
      stopTest();
      return focus(stepKey);
    case stepConfirm:
      untested_ = false;
      return focus(stepTest);
    default:
      return focus(static_cast<step>(current_ - 1));
  }
}

void Model::stopTest() {
  if (testRes_ == testRunning) {
    cancelTest_();
    testRes_ = testPending;
  }
  cancelTest_ = {};
  ++run_;
}

ui::Cmd Model::checkIDCmd(const std::string& id) {
  return ui::Cmd([services = services_, id, editing = editMode_, originalID = originalID_]() -> ui::Msg {
    // A built-in provider keeps its identifier: a service under it would never be shown.
    if (services.isBuiltIn && services.isBuiltIn(id)) return idCheckedMsg{id, true};
    // A configuration that cannot be loaded counts as having no entries.
    auto config = services.loadConfig ? services.loadConfig() : Result<store::services::Config>{};
    if (!config.ok()) return idCheckedMsg{id, false};
    if (editing && id == originalID) return idCheckedMsg{id, false};
    bool taken = std::any_of(config.value.Services.begin(), config.value.Services.end(),
                             [&](const ServiceEntry& entry) { return entry.ID == id; });
    return idCheckedMsg{id, taken};
  });
}

ui::Cmd Model::runTest() {
  stopTest();
  testRes_ = testRunning;
  testErr_.clear();
  untested_ = false;
  auto entry = BuildEntry();
  // The service itself is asked for its models: a manual list would answer without it.
  const std::string model = firstManualModel(entry);
  entry.Models.Source = store::services::ModelSourceAuto;
  entry.Models.Manual.clear();
  // A key only goes with the test when the service will be used with one; an empty one
  // while editing means the stored key, still under the entry's old name.
  auto key = authMode_ == AuthModeAPIKey ? trimmed(keyInput_) : std::string();
  const std::string storedName = authMode_ == AuthModeAPIKey && key.empty() ? originalKeyName() : std::string();
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancelTest_ = cancel;
  return ui::Cmd([services = services_, entry, key, storedName, model, ctx = ctx, run = run_]() -> ui::Msg {
    if (!services.buildProvider) return testDoneMsg{run, false, "no provider factory"};
    std::string useKey = key;
    if (!storedName.empty() && services.readKey) {
      auto stored = services.readKey(storedName);
      if (stored.ok()) useKey = stored.value;
    }
    auto provider = services.buildProvider(entry, useKey);
    if (!provider.ok()) return testDoneMsg{run, false, provider.err.Message()};
    if (!provider.value) return testDoneMsg{run, false, "no provider"};
    auto models = provider.value->ListModels(ctx);
    if (models.ok()) return testDoneMsg{run, true, ""};
    // A service without a model list answers a request to a model the user named.
    if (!model.empty()) {
      auto preflight = providers::As<providers::ModelPreflight>(provider.value);
      Error asked =
          preflight ? preflight->PreflightModel(ctx, model) : Error::New("the service cannot be asked for " + model);
      if (!asked) return testDoneMsg{run, true, ""};
      return testDoneMsg{run, false, asked.Message()};
    }
    // Some services refuse the listing but answer their health check.
    Error health = provider.value->CheckHealth(ctx);
    if (!health) return testDoneMsg{run, true, ""};
    return testDoneMsg{run, false, health.Message()};
  });
}

ui::Cmd Model::saveService() {
  stopTest();
  saving_ = true;
  saveErr_.clear();
  auto entry = BuildEntry();
  auto key = trimmed(keyInput_);
  // After a rename the key moves to the entry's new secret name: read from the old one
  // (unless a new key was typed), written under the new one, the entry saved, and only
  // then the old one deleted, so a failure at any step loses nothing.
  std::string oldName = originalKeyName();
  if (entry.Auth.Mode != AuthModeAPIKey || oldName == entry.Auth.SecretKey) oldName.clear();
  return ui::Cmd([services = services_, entry, key, oldName, editing = editMode_, originalID = originalID_,
                  run = run_]() -> ui::Msg {
    std::string value = key;
    if (value.empty() && !oldName.empty()) {
      auto stored = services.readKey ? services.readKey(oldName) : Result<std::string>(Error::New("no secrets store"));
      if (stored.ok()) {
        value = stored.value;
      } else if (!stored.err.Is(ErrorKind::NotFound)) {
        return saveFailedMsg{run, "move key: read " + oldName + ": " + stored.err.Message()};
      }
    }
    if (entry.Auth.Mode == AuthModeAPIKey && !value.empty()) {
      Error err = services.saveKey ? services.saveKey(entry.Auth.SecretKey, value) : Error::New("no secrets store");
      if (err) return saveFailedMsg{run, "save key: " + err.Message()};
    }
    Error err = editing ? services.replaceService(originalID, entry) : services.addService(entry);
    if (err) return saveFailedMsg{run, err.Message()};
    if (!oldName.empty() && services.deleteKey) {
      Error removed = services.deleteKey(oldName);
      if (removed && !removed.Is(ErrorKind::NotFound)) {
        return savedWithWarningMsg{
            run, entry.ID,
            "the key also stays under its old name " + oldName + ", which could not be deleted: " + removed.Message()};
      }
    }
    return DoneMsg{entry.ID};
  });
}

}  // namespace zelvik::screens::serviceform
