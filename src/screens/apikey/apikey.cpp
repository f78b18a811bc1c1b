/*
 * Runs the screen for entering one provider's API key, using a masked input filled by typing,
 * pasted text or a clipboard read. Enter checks the length, then either saves at once with
 * KeySavedMsg or runs the validator in a command. The validator's result returns as
 * keyValidateResultMsg. While validating_ is set, every key but Ctrl+C is ignored; a failed check
 * or a KeyStoreFailedMsg ends that state and shows the reason.
 */
#include "screens/apikey/apikey.h"

#include <algorithm>

#include "core/text.h"
#include "platform/clipboard.h"
#include "screens/msgs.h"
#include "ui/style/border.h"
#include "ui/style/layout.h"
#include "ui/style/sanitize.h"
#include "ui/style/wrap.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::apikey {

namespace {

// Counted in bytes of the trimmed input, so a multibyte character counts more than once.
constexpr std::size_t minKeyBytes = 8;
constexpr std::size_t errorTextLimit = 120;

#ifdef _WIN32
constexpr const char* storeNote = "Ключ сохраняется в Windows Credential Manager.";
#else
constexpr const char* storeNote = "Ключ сохраняется в системной связке ключей.";
#endif

}  // namespace

// Drops every byte below 32, such as line breaks and tabs, and then trims. For example, "
// sk-ab\ncd\t " becomes "sk-abcd". Bytes from 127 up, UTF-8 included, are kept.
std::string cleanPaste(std::string_view text) {
  std::string kept;
  for (unsigned char c : text) {
    if (c >= 32) kept += static_cast<char>(c);
  }
  return std::string(text::TrimSpace(kept));
}

// An unknown width gives 56. Otherwise it is the width less 16, held to 30..80, so 100 gives 80
// and 40 gives 30.
int InputWidth(int width) {
  if (width <= 0) return 56;
  return std::clamp(width - 16, 30, 80);
}

// The clipboard reader defaults to the platform's, and SetClipboard can replace it. The input
// masks with "*" and starts focused.
Model::Model(std::string providerID, std::string providerName, int width, int height, int backScreen)
    : providerID_(std::move(providerID)),
      providerName_(std::move(providerName)),
      width_(width),
      height_(height),
      backScreen_(backScreen),
      clipboardFn_(platform::ReadClipboard) {
  input_.prompt = "";
  input_.placeholder = "sk-...  or  gsk_...  or  nvapi-...";
  input_.echoMode = ui::EchoMode::Password;
  input_.echoCharacter = "*";
  input_.charLimit = 0;
  input_.width = InputWidth(width);
  (void)input_.Focus();
}

Model& Model::SetValidator(ValidateFunc fn) {
  validateFn_ = std::move(fn);
  return *this;
}

Model& Model::SetClipboard(ClipboardFunc fn) {
  clipboardFn_ = std::move(fn);
  return *this;
}

ui::Cmd Model::Init() { return ui::Blink(); }

// Cleaned text is added at the end whatever the cursor position, and it clears any shown error.
// Text that cleans to nothing changes nothing.
void Model::append(std::string_view pasted) {
  auto cleaned = cleanPaste(pasted);
  if (cleaned.empty()) return;
  input_.SetValue(input_.Value() + cleaned);
  input_.CursorEnd();
  err_.clear();
}

ui::Cmd Model::Update(const ui::Msg& msg) {
  if (auto* result = msg.As<keyValidateResultMsg>()) {
    validating_ = false;
    if (result->err) {
      std::string reason = result->err.Message();
      if (reason.size() > errorTextLimit) reason = std::string(text::CutBytesOnBoundary(reason, errorTextLimit)) + "…";
      err_ = "Ключ недействителен: " + reason;
      return {};
    }
    // Saves the key captured when Enter was pressed. The input still holds it, because keys are
    // ignored during the check.
    return ui::Yield(KeySavedMsg{providerID_, result->key});
  }
  if (auto* failed = msg.As<KeyStoreFailedMsg>()) {
    validating_ = false;
    err_ = failed->Err.Message();
    return {};
  }
  if (auto* pasted = msg.As<pasteMsg>()) {
    append(pasted->text);
    return {};
  }
  if (auto* size = msg.As<ui::WindowSizeMsg>()) {
    width_ = size->width;
    height_ = size->height;
    input_.width = InputWidth(width_);
    return {};
  }
  if (auto* key = msg.As<ui::KeyMsg>()) return updateKey(*key);
  return input_.Update(msg);
}

// Ctrl+C comes before the validating_ guard, so it quits even while a check runs.
ui::Cmd Model::updateKey(const ui::KeyMsg& key) {
  if (key.name == "ctrl+c") return ui::Cmd::Quit();
  if (validating_) return {};
  if (key.paste) {
    append(key.text);
    return {};
  }
  if (key.name == "enter") {
    std::string typed(text::TrimSpace(input_.Value()));
    if (typed.size() < minKeyBytes) {
      err_ = "Ключ слишком короткий — минимум 8 символов";
      return {};
    }
    err_.clear();
    if (!validateFn_) return ui::Yield(KeySavedMsg{providerID_, typed});
    validating_ = true;
    // The command carries its own copies of the validator and the trimmed key, and checks under a
    // background context.
    return ui::Cmd([check = validateFn_, typed]() -> ui::Msg {
      return keyValidateResultMsg{typed, check(Context::Background(), typed)};
    });
  }
  if (key.name == "ctrl+v" || key.name == "ctrl+shift+v") {
    // A failed or empty clipboard read yields an empty message, so nothing changes. Otherwise the
    // text returns as pasteMsg and goes through append.
    return ui::Cmd([read = clipboardFn_]() -> ui::Msg {
      auto clip = read(Context::Background());
      if (!clip.ok()) return {};
      auto cleaned = cleanPaste(clip.value());
      if (cleaned.empty()) return {};
      return pasteMsg{cleaned};
    });
  }
  // A back screen of 0 means none was given, and Esc then returns to the service picker.
  if (key.name == "esc") return NavigateTo(backScreen_ == 0 ? ScreenServicePicker : backScreen_);
  return input_.Update(key);
}

std::string Model::View() const {
  std::string status;
  if (validating_) {
    status = "\n" + theme::TextSecondary().Render("◈ Проверяю ключ...");
  } else if (!err_.empty()) {
    // A service's reason can be long: it wraps to the width of the input box above it.
    status = "\n" + theme::TextError().Render(ui::Wrap(ui::SanitizeForDisplay("✗ " + err_), input_.width + 6));
  }
  const auto& key = theme::KeyHintStyle();
  std::string footer = validating_ ? key.Render("Ctrl+C") + " выход"
                                   : key.Render("Enter") + " сохранить  " + key.Render("Ctrl+V") + " вставить  " +
                                         key.Render("Esc") + " назад";
  // The placeholder is only a hint of the key's shape: drawn dimmed, in the active theme.
  auto input = input_;
  input.placeholderStyle = theme::TextMuted();
  auto inputBox = ui::Style()
                      .Border(ui::RoundedBorder())
                      .BorderForeground(theme::ColCyan())
                      .Padding(0, 1)
                      .Width(input_.width + 6)
                      .Render("> " + input.View());
  auto view = ui::JoinVertical(
      ui::Left, {theme::TextBold().Render("API ключ — " + ui::SanitizeForDisplay(providerName_)), "",
                 theme::TextSecondary().Render(std::string(storeNote) + "\n  Ctrl+V / ПКМ — вставить из буфера обмена"),
                 "", inputBox, status, "", theme::FooterStyle().Render(footer)});
  if (width_ <= 0) return view;
  return ui::Place(width_, height_, ui::Center, ui::Center, view);
}

}  // namespace zelvik::screens::apikey
