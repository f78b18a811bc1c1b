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

// A trimmed copy of the input's text; the input itself keeps any surrounding spaces the user
// typed.
std::string trimmed(const ui::TextInput& input) { return std::string(text::TrimSpace(input.Value())); }

// An entry with a valid name and address, so that a check of it can only fail on `id`.
ServiceEntry probeWithID(const std::string& id) {
  ServiceEntry probe;
  probe.ID = id;
  probe.Name = "x";
  probe.Transport.BaseURL = "https://example.com/v1";
  return probe;
}

}  // namespace

// Only the configuration and secrets functions are filled in here; isBuiltIn, buildProvider,
// readKey and deleteKey stay empty, and the commands check isBuiltIn and buildProvider before
// calling them.
Services StoreServices() {
  Services s;
  s.loadConfig = [] { return store::services::Load(); };
  s.saveKey = [](const std::string& name, const std::string& key) { return store::secrets::Set(name, key); };
  s.addService = [](const ServiceEntry& entry) { return store::services::AddService(entry); };
  s.replaceService = [](const std::string& originalID, const ServiceEntry& entry) {
    return store::services::ReplaceService(originalID, entry);
  };
  return s;
}

// Leaves 36 cells for the surrounding box, within 36 to 72: width 80 gives 44, width 60 gives 24
// raised to 36, width 200 gives 164 cut to 72, and 0 gives 52.
int InputWidth(int width) {
  if (width <= 0) return 52;
  return std::clamp(width - 36, 36, 72);
}

// Prompts are cleared because inputBox draws its own "> " in front of each input. The key input
// echoes "*" for each character. setSize runs before the identifier input is focused, so every
// input's width follows the terminal from the start.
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
  for (auto* input : {&inputs_[0], &inputs_[1], &inputs_[2], &keyInput_}) input->prompt = "";
  setSize(width, height);
  (void)inputs_[0].Focus();
}

// A thin wrapper over the private constructor, so forms are built only through New, NewFromPreset
// or NewEdit.
Model Model::New(Services services, int width, int height) { return Model(std::move(services), width, height); }

Model Model::NewFromPreset(Services services, const store::services::Preset& preset, int width, int height) {
  Model form(std::move(services), width, height);
  form.applyPreset(preset);
  return form;
}

// originalID_ and original_ are kept so that BuildEntry can start from the stored entry and
// saveService can replace it under its old identifier after a rename.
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
  // An entry stored without a transport is shown and saved as OpenAI-style chat.
  form.transport_ = entry.Transport.Type.empty() ? store::services::TransportOpenAIChat : entry.Transport.Type;
  return form;
}

// The identifier and name are trimmed and the address normalized as the form would do on Enter.
// The transport changes only when the preset names one. The form then jumps to the key step and
// drops any earlier error message.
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

// Every input is resized, the hidden key input included, so switching steps never shows an input
// at an old width.
void Model::setSize(int width, int height) {
  width_ = width;
  height_ = height;
  for (auto* input : {&inputs_[0], &inputs_[1], &inputs_[2], &keyInput_}) input->width = InputWidth(width);
}

std::string Model::InputValue(step s) const {
  if (s == stepKey) return keyInput_.Value();
  // This relies on stepID, stepName and stepURL being 0, 1 and 2, the indexes of inputs_; the
  // auth, test and confirm steps have no input and give "".
  if (s >= stepID && s <= stepURL) return inputs_[static_cast<std::size_t>(s)].Value();
  return "";
}

ui::TextInput* Model::inputFor(step s) {
  if (s == stepKey) return &keyInput_;
  if (s >= stepID && s <= stepURL) return &inputs_[static_cast<std::size_t>(s)];
  return nullptr;
}

// Every input is blurred first so that at most one has focus. For a step without an input nothing
// is focused and no command is returned.
ui::Cmd Model::focus(step s) {
  current_ = s;
  for (auto* input : {&inputs_[0], &inputs_[1], &inputs_[2], &keyInput_}) input->Blur();
  if (auto* input = inputFor(s)) return input->Focus();
  return {};
}

ServiceEntry Model::BuildEntry() const {
  // An edit starts from the stored entry, so what the form does not ask for survives.
  ServiceEntry entry = editMode_ ? original_ : ServiceEntry{};
  entry.ID = trimmed(inputs_[0]);
  entry.Name = trimmed(inputs_[1]);
  if (!editMode_) {
    entry.Enabled = true;
    entry.Models.Source = store::services::ModelSourceAuto;
  }
  // A new entry, or a stored one without a kind, gets "chat".
  if (entry.Kind.empty()) entry.Kind = "chat";
  entry.Transport.Type = transport_;
  entry.Transport.BaseURL = store::services::NormalizeBaseURL(inputs_[2].Value());
  entry.Auth.Mode = authMode_;
  // With no authentication the secret name is cleared, so no key is looked up for the service.
  // Otherwise it is derived from the identifier: "my-service" gives "custom/my-service/api_key".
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

ui::Cmd Model::Update(const ui::Msg& msg) {
  if (auto* size = msg.As<ui::WindowSizeMsg>()) {
    setSize(size->width, size->height);
    return {};
  }
  // The identifier check runs as a command, so its answer arrives here; checkingID_ is cleared
  // whether or not the answer is still wanted.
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
    // stopTest raises run_ each time, so a result carrying an older run came from a test or save
    // the user has since left, and it is dropped.
    if (done->run != run_) return {};
    // A failed save also comes back as a testDoneMsg, so this clears saving_ and shows the save's
    // error as a test failure.
    saving_ = false;
    cancelTest_ = {};
    if (done->ok) {
      testRes_ = testOK;
      testErr_.clear();
      return focus(stepConfirm);
    }
    testRes_ = testFailed;
    testErr_ = done->err;
    return {};
  }
  if (auto* key = msg.As<ui::KeyMsg>()) return updateKey(*key);
  // Other messages, such as cursor blinks, go to the focused input; steps without an input ignore
  // them.
  if (auto* input = inputFor(current_)) return input->Update(msg);
  return {};
}

ui::Cmd Model::updateKey(const ui::KeyMsg& key) {
  if (key.name == "ctrl+c") return ui::Cmd::Quit();
  // A save or an identifier check in flight finishes before anything else changes.
  if (saving_ || checkingID_) return {};
  // A paste skips the shortcuts below and goes straight into the focused input.
  if (!key.paste) {
    if (key.name == "enter") {
      errorMsg_.clear();
      return enter();
    }
    if (key.name == "esc") return back();
    // Tab only changes the mode on the auth step; on every other step it reaches the focused
    // input.
    if ((key.name == "tab" || key.name == "shift+tab") && current_ == stepAuth) {
      authMode_ = authMode_ == AuthModeAPIKey ? AuthModeNone : AuthModeAPIKey;
      return {};
    }
    if (key.name == "ctrl+g") {
      // Presets only apply when adding a service, so an edit cannot have its identifier and
      // address overwritten by one; when the preset is not found nothing changes.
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
        // The message comes from validating a probe whose name and address pass, so it is the
        // error about the identifier itself.
        errorMsg_ = store::services::ValidateEntry(probeWithID(id)).Message();
        return {};
      }
      // checkingID_ blocks keys until the idCheckedMsg arrives; a valid answer then moves the form
      // to the name step.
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
      // The normalized address is written back into the input, so the user sees and edits what
      // will be tested and saved.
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
      // With no key needed the key step is skipped and the test starts at once; focus's command is
      // dropped because the test step has no input.
      if (authMode_ == AuthModeAPIKey) return focus(stepKey);
      (void)focus(stepTest);
      return runTest();
    case stepKey:
      if (trimmed(keyInput_).empty()) {
        errorMsg_ = "API key cannot be empty";
        return {};
      }
      (void)focus(stepTest);
      return runTest();
    case stepTest:
      // Enter during a running test is ignored; after a result it runs the test again.
      if (testRes_ == testRunning) return {};
      return runTest();
    case stepConfirm:
      return saveService();
  }
  return {};
}

ui::Cmd Model::back() {
  // Esc on the first step leaves the form by sending CancelMsg up to the root.
  if (current_ == stepID) return ui::Yield(CancelMsg{});
  errorMsg_.clear();
  switch (current_) {
    case stepTest:
      // A test the user walks away from is stopped; its result would be stale.
      stopTest();
      return focus(stepKey);
    case stepConfirm:
      return focus(stepTest);
    default:
      // The identifier step has already returned above, so current_ - 1 is never below stepID.
      return focus(static_cast<step>(current_ - 1));
  }
}

// The context is cancelled only while a test is running. run_ is raised on every call: if run_ is
// 3, runTest makes it 4 and the command carries 4; Esc makes it 5, so the later testDoneMsg with
// run 4 is dropped.
void Model::stopTest() {
  if (testRes_ == testRunning) {
    cancelTest_();
    testRes_ = testPending;
  }
  cancelTest_ = {};
  ++run_;
}

ui::Cmd Model::checkIDCmd(const std::string& id) {
  // The command gets copies of the services, the identifier and the edit state, so it does not
  // touch the form while it runs.
  return ui::Cmd([services = services_, id, editing = editMode_, originalID = originalID_]() -> ui::Msg {
    // A built-in provider keeps its identifier: a service under it would never be shown.
    if (services.isBuiltIn && services.isBuiltIn(id)) return idCheckedMsg{id, true};
    // A configuration that cannot be loaded counts as having no entries.
    auto config = services.loadConfig ? services.loadConfig() : Result<store::services::Config>{};
    if (!config.ok()) return idCheckedMsg{id, false};
    // In edit mode, keeping the entry's own identifier is not counted as a clash with itself.
    if (editing && id == originalID) return idCheckedMsg{id, false};
    bool taken = std::any_of(config.value.Services.begin(), config.value.Services.end(),
                             [&](const ServiceEntry& entry) { return entry.ID == id; });
    return idCheckedMsg{id, taken};
  });
}

// stopTest comes first so that an earlier test is cancelled and its result ignored before a new
// run number is captured.
ui::Cmd Model::runTest() {
  stopTest();
  testRes_ = testRunning;
  testErr_.clear();
  auto entry = BuildEntry();
  // A key only goes with the test when the service will be used with one.
  auto key = authMode_ == AuthModeAPIKey ? trimmed(keyInput_) : std::string();
  // The cancel function is stored so that stopTest can end this test's network calls when the user
  // goes back or starts over.
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancelTest_ = cancel;
  // The failures are tried in order: no factory, a factory error, a null provider; a model listing
  // that succeeds settles the test.
  return ui::Cmd([build = services_.buildProvider, entry, key, ctx = ctx, run = run_]() -> ui::Msg {
    if (!build) return testDoneMsg{run, false, "no provider factory"};
    auto provider = build(entry, key);
    if (!provider.ok()) return testDoneMsg{run, false, provider.error().Message()};
    if (!provider.value()) return testDoneMsg{run, false, "no provider"};
    auto models = provider.value()->ListModels(ctx);
    if (models.ok()) return testDoneMsg{run, true, ""};
    // Some services refuse the listing but answer their health check.
    Error health = provider.value()->CheckHealth(ctx);
    if (!health) return testDoneMsg{run, true, ""};
    return testDoneMsg{run, false, health.Message()};
  });
}

// stopTest drops any running test, and saving_ blocks keys until the result arrives.
ui::Cmd Model::saveService() {
  stopTest();
  saving_ = true;
  testErr_.clear();
  // A save after a failed test marks the test as passed, so the failure is no longer shown on the
  // test step.
  if (testRes_ == testFailed) testRes_ = testOK;
  auto entry = BuildEntry();
  auto key = trimmed(keyInput_);
  return ui::Cmd(
      [services = services_, entry, key, editing = editMode_, originalID = originalID_, run = run_]() -> ui::Msg {
        // The key is written before the entry, so a failure to store it stops the save before
        // services.json changes. An empty key is not written at all.
        if (entry.Auth.Mode == AuthModeAPIKey && !key.empty()) {
          Error err = services.saveKey ? services.saveKey(entry.Auth.SecretKey, key) : Error::New("no secrets store");
          if (err) return testDoneMsg{run, false, "save key: " + err.Message()};
        }
        // An edit replaces the entry stored under its original identifier, so a renamed entry
        // takes the old entry's place instead of being added beside it.
        Error err = editing ? services.replaceService(originalID, entry) : services.addService(entry);
        if (err) return testDoneMsg{run, false, err.Message()};
        return DoneMsg{entry.ID};
      });
}

}  // namespace zelvik::screens::serviceform
