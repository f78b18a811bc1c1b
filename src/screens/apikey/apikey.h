// The API key screen: asks for one provider's key (typed or pasted, shown masked), checks
// its length, lets the provider validate it when it can, and hands it on in KeySavedMsg.
// Storing the key is the root's job; when storing fails the root answers with
// KeyStoreFailedMsg and the screen stays with the error, so no key silently vanishes.
#pragma once

#include <functional>
#include <string>

#include "core/context.h"
#include "core/error.h"
#include "ui/runtime/events.h"
#include "ui/runtime/model.h"
#include "ui/widgets/textinput.h"

namespace zelvik::screens::apikey {

// Validates a key: the context and the key, an error when the service refuses it.
using ValidateFunc = std::function<Error(const Context&, const std::string&)>;
// Reads the clipboard; the platform clipboard unless a test gives another.
using ClipboardFunc = std::function<Result<std::string>(const Context&)>;

struct keyValidateResultMsg {
  std::string key;
  Error err;
};
struct pasteMsg {
  std::string text;
};

// Drops every character below code 32 (line breaks and tabs too), then trims white space.
std::string cleanPaste(std::string_view text);

// The input width for a terminal `width` cells wide (0 or less: unknown).
int InputWidth(int width);

class Model : public ui::Model {
 public:
  Model(std::string providerID, std::string providerName, int width, int height, int backScreen);

  // How the service's keys begin (providers::Traits::keyHint), shown as the placeholder;
  // "" shows a placeholder that names no service.
  Model& SetKeyHint(const std::string& hint);
  Model& SetValidator(ValidateFunc fn);
  Model& SetClipboard(ClipboardFunc fn);
  ui::Cmd Init() override;
  ui::Cmd Update(const ui::Msg& msg) override;
  std::string View() const override;

  std::string Value() const { return input_.Value(); }
  const std::string& Err() const { return err_; }
  bool Validating() const { return validating_; }
  int Width() const { return input_.width; }
  const std::string& Placeholder() const { return input_.placeholder; }
  int BackScreen() const { return backScreen_; }

 private:
  ui::Cmd updateKey(const ui::KeyMsg& key);
  void append(std::string_view pasted);

  std::string providerID_;
  std::string providerName_;
  ui::TextInput input_;
  std::string err_;
  int width_ = 0;
  int height_ = 0;
  int backScreen_ = 0;
  ValidateFunc validateFn_;
  ClipboardFunc clipboardFn_;
  bool validating_ = false;
};

}  // namespace zelvik::screens::apikey
