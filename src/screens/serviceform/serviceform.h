// The service form: a seven-step wizard that adds one of the user's own OpenAI-style or
// Anthropic-style services to services.json or edits one. It asks for an identifier, a
// display name, a base address and its protocol, an authentication mode and a key, proves
// the service answers (its model list, else a request to a model the user names), shows a
// summary and saves, after a failed test too when the user says so. The file, the secrets
// store and the provider factory are reached only from commands, through the Services the
// root hands in.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "contract/provider.h"
#include "core/context.h"
#include "core/error.h"
#include "store/services/config.h"
#include "store/services/presets.h"
#include "ui/runtime/events.h"
#include "ui/runtime/model.h"
#include "ui/widgets/textinput.h"

namespace zelvik::screens::serviceform {

enum step : int {
  stepID = 0,
  stepName = 1,
  stepURL = 2,
  stepAuth = 3,
  stepKey = 4,
  stepTest = 5,
  stepConfirm = 6,
};

enum testResult : int { testPending = 0, testRunning = 1, testOK = 2, testFailed = 3 };

// What the form needs from outside the screen. Every function is called from a command,
// never from Update or View.
struct Services {
  // The stored services configuration.
  std::function<Result<store::services::Config>()> loadConfig;
  // True when `id` names one of the program's own providers (a service with that
  // identifier would never be registered).
  std::function<bool(const std::string& id)> isBuiltIn;
  // A provider for the entry, using `key` as its key when not empty.
  std::function<Result<providers::ProviderPtr>(const store::services::ServiceEntry&, const std::string& key)>
      buildProvider;
  // Stores a key in the secrets store under `name`.
  std::function<Error(const std::string& name, const std::string& key)> saveKey;
  // The key stored under `name` (an error of kind NotFound when there is none).
  std::function<Result<std::string>(const std::string& name)> readKey;
  // Deletes the key stored under `name` (NotFound when there was none).
  std::function<Error(const std::string& name)> deleteKey;
  std::function<Error(const store::services::ServiceEntry&)> addService;
  std::function<Error(const std::string& originalID, const store::services::ServiceEntry&)> replaceService;
};

// services.json and the secrets store as the form uses them; isBuiltIn and buildProvider
// are left for the caller, who knows the registry and the provider factory.
Services StoreServices();

// The width of the text inputs for a terminal `width` cells wide (0 or less: unknown).
int InputWidth(int width);

// Internal results.
struct idCheckedMsg {
  std::string id;
  bool inUse = false;
};
// The end of a connection test, or of a save that failed. `run` ties it to the test or
// save that started it, so a result the user has walked away from is dropped.
struct testDoneMsg {
  int run = 0;
  bool ok = false;
  std::string err;
};
// A save that stopped before the service was saved; nothing was lost.
struct saveFailedMsg {
  int run = 0;
  std::string err;
};
// The service was saved, but the key left under the entry's old secret name after a
// rename could not be deleted: said before the form closes.
struct savedWithWarningMsg {
  int run = 0;
  std::string id;
  std::string warning;
};

class Model : public ui::Model {
 public:
  // An empty form on the identifier step.
  static Model New(Services services, int width, int height);
  // An empty form filled from `preset`, on the key step.
  static Model NewFromPreset(Services services, const store::services::Preset& preset, int width, int height);
  // A form editing `entry`; what the form does not ask for (extra headers, the model
  // list, the enabled flag) is kept as stored. The stored key is not read back.
  static Model NewEdit(Services services, const store::services::ServiceEntry& entry, int width, int height);

  ui::Cmd Init() override;
  ui::Cmd Update(const ui::Msg& msg) override;
  std::string View() const override;

  // For tests.
  step Current() const { return current_; }
  testResult TestRes() const { return testRes_; }
  const std::string& TestErr() const { return testErr_; }
  const std::string& SaveErr() const { return saveErr_; }
  const std::string& SavedWarning() const { return savedWarning_; }
  // The summary was reached by saving after a failed test.
  bool Untested() const { return untested_; }
  const std::string& Transport() const { return transport_; }
  const std::string& ErrorMsg() const { return errorMsg_; }
  const std::string& AuthMode() const { return authMode_; }
  bool EditMode() const { return editMode_; }
  std::string InputValue(step s) const;
  int InputWidthNow() const { return keyInput_.width; }
  // The entry the form would test and save now.
  store::services::ServiceEntry BuildEntry() const;

 private:
  Model(Services services, int width, int height);

  std::array<ui::TextInput*, 5> allInputs() {
    return {&inputs_[0], &inputs_[1], &inputs_[2], &keyInput_, &modelsInput_};
  }
  void applyPreset(const store::services::Preset& preset);
  void setSize(int width, int height);
  ui::TextInput* inputFor(step s);
  ui::Cmd focus(step s);
  ui::Cmd updateKey(const ui::KeyMsg& key);
  ui::Cmd enter();
  ui::Cmd back();
  ui::Cmd checkIDCmd(const std::string& id);
  ui::Cmd runTest();
  ui::Cmd saveService();
  void stopTest();
  // Editing an entry whose key is stored: an empty key keeps it.
  bool keepsStoredKey() const;
  // The secrets name of the key the edited entry had; "" when it had none.
  std::string originalKeyName() const;
  std::string stepBlock() const;
  std::string testBlock() const;
  std::string summaryBlock() const;
  std::string inputBox(const ui::TextInput& input) const;

  Services services_;
  int width_ = 0;
  int height_ = 0;
  bool editMode_ = false;
  std::string originalID_;
  store::services::ServiceEntry original_;
  std::string presetNote_;
  step current_ = stepID;
  std::string authMode_;
  std::string transport_;
  std::array<ui::TextInput, 3> inputs_;
  ui::TextInput keyInput_;
  // Model names typed on the test step: the entry's manual list when not empty.
  ui::TextInput modelsInput_;
  testResult testRes_ = testPending;
  std::string testErr_;
  std::string errorMsg_;
  std::string saveErr_;
  bool untested_ = false;
  std::string savedWarning_;
  std::string savedID_;
  bool checkingID_ = false;
  bool saving_ = false;
  int run_ = 0;
  CancelFunc cancelTest_;
};

}  // namespace zelvik::screens::serviceform
