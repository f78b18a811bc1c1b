#include "screens/chat/permission_dialog.h"

#include <vector>

#include "screens/chat/display.h"
#include "screens/chat/tool_text.h"
#include "ui/style/border.h"
#include "ui/style/layout.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::chat {

PermissionDialog newPermissionDialog(const providers::ToolCall& call) {
  PermissionDialog dialog;
  dialog.ToolCall = call;
  dialog.prettyArgs = prettyArgs(call.Arguments);
  return dialog;
}

PermissionDialog newRemoteActionDialog(const providers::ActionRequest& action) {
  PermissionDialog dialog;
  dialog.Action = action;
  dialog.IsRemote = true;
  dialog.stake = action.Stake;
  dialog.prettyArgs = prettyArgs(action.InputJSON);
  return dialog;
}

namespace {

std::string stakeLine(const std::string& stake) {
  if (stake == "low") return theme::TextMuted().Render("ℹ Низкий уровень доверия (low stake)");
  if (stake == "high")
    return ui::Style().Foreground(theme::ColError()).Render("⚠ Высокий уровень доверия (high stake)");
  if (stake == "never_ask") return theme::TextMuted().Render("✓ Авто-разрешено агентом (never_ask)");
  return "";
}

}  // namespace

std::string PermissionDialog::View(int width, int height) const {
  int dialogWidth = width < 64 ? width - 4 : 60;
  int inner = std::max(dialogWidth - 8, 1);

  // The name and the arguments come from the model: drawn only once cleaned, so no
  // sequence in them can rewrite what the user is asked to approve.
  std::string name = displayText(IsRemote ? Action.Name : ToolCall.Name);
  auto badge = ui::Style()
                   .Background(theme::ColCyan())
                   .Foreground(theme::ColBgBase())
                   .Bold()
                   .Padding(0, 1)
                   .Render(IsRemote ? " » DUST TOOL REQUEST " : " >> TOOL REQUEST ");
  auto title = badge + " " + ui::Style().Foreground(theme::ColCyan()).Bold().Render(name);

  std::string args;
  std::string stakeText = IsRemote ? stakeLine(stake) : "";
  if (!prettyArgs.empty()) {
    args = theme::TextSecondary().Render("Аргументы:") + "\n" + theme::TextMuted().Render(displayText(prettyArgs));
  }
  if (!stakeText.empty()) args = args.empty() ? stakeText : args + "\n" + stakeText;

  struct option {
    std::string key, text;
  };
  std::vector<option> options;
  if (IsRemote) {
    options = {{"[1]", " Одобрить"}, {"[2]", " Отклонить"}, {"[Esc]", " Отклонить"}};
  } else {
    options = {{"[1]", " Разрешить один раз"},
               {"[2]", " Разрешить в этом чате"},
               {"[3]", " Запретить в этом чате"},
               {"[4]", " Авто-подтверждение всегда"},
               {"[Esc]", " Отмена"}};
  }
  std::vector<std::string> optionLines;
  for (const auto& o : options) {
    auto key = o.key == "[Esc]" ? theme::TextMuted().Render(o.key) : theme::PanelKeyStyle().Render(o.key);
    optionLines.push_back(ui::Style().Width(inner).Render(key + o.text));
  }

  std::string separator;
  for (int i = 0; i < inner; ++i) separator += '-';
  std::vector<std::string> parts = {title, ""};
  if (!args.empty()) parts.push_back(args);
  parts.push_back("");
  parts.push_back(theme::PanelLabelStyle().Render(separator));
  for (auto& line : optionLines) parts.push_back(std::move(line));

  auto box = ui::Style()
                 .Border(ui::RoundedBorder())
                 .BorderForeground(theme::ColCyan())
                 .Padding(1, 3)
                 .Width(dialogWidth)
                 .Render(ui::JoinVertical(ui::Left, parts));
  return ui::Place(width, height, ui::Center, ui::Center, box);
}

}  // namespace zelvik::screens::chat
