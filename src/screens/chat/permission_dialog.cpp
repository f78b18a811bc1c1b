#include "screens/chat/permission_dialog.h"

#include <algorithm>
#include <vector>

#include "screens/chat/display.h"
#include "screens/chat/tool_text.h"
#include "ui/style/border.h"
#include "ui/style/layout.h"
#include "ui/style/width.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::chat {

PermissionDialog newPermissionDialog(const providers::ToolCall& call) {
  PermissionDialog dialog;
  dialog.ToolCall = call;
  dialog.prettyArgs = prettyArgs(call.Arguments);
  dialog.argRows->clean = displayText(dialog.prettyArgs);
  return dialog;
}

PermissionDialog newRemoteActionDialog(const providers::ActionRequest& action) {
  PermissionDialog dialog;
  dialog.Action = action;
  dialog.IsRemote = true;
  dialog.stake = action.Stake;
  dialog.prettyArgs = prettyArgs(action.InputJSON);
  dialog.argRows->clean = displayText(dialog.prettyArgs);
  return dialog;
}

namespace {

// Rows of the dialog that are not the arguments: border and padding (4), title, blank,
// label, blank, separator and the hint under the options.
constexpr int kFixedRows = 10;

// `text` cut into rows of at most `width` cells: line breaks end rows, longer lines are cut
// (not word-wrapped, so the rows of a long argument are found in one pass).
std::vector<std::string> CutRows(std::string_view text, int width) {
  std::vector<std::string> rows(1);
  int x = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\n') {
      rows.emplace_back();
      x = 0;
      ++i;
      continue;
    }
    int w = 0;
    const std::size_t n = ui::NextPiece(text, i, w);
    if (w > 0 && x + w > width && x > 0) {
      rows.emplace_back();
      x = 0;
    }
    rows.back().append(text.substr(i, n));
    x += std::max(w, 0);
    i += n;
  }
  return rows;
}

std::string stakeLine(const std::string& stake) {
  if (stake == "low") return theme::TextMuted().Render("ℹ Низкий уровень доверия (low stake)");
  if (stake == "medium") return theme::TextSecondary().Render("◆ Средний уровень доверия (medium stake)");
  if (stake == "high")
    return ui::Style().Foreground(theme::ColError()).Render("⚠ Высокий уровень доверия (high stake)");
  if (stake == "never_ask") return theme::TextMuted().Render("✓ Авто-разрешено агентом (never_ask)");
  return "";
}

}  // namespace

const std::vector<std::string>& PermissionDialog::ArgumentRows(int width) const {
  if (argRows->width != width) {
    argRows->rows = argRows->clean.empty() ? std::vector<std::string>{} : CutRows(argRows->clean, width);
    argRows->width = width;
  }
  return argRows->rows;
}

bool PermissionDialog::HandleViewKey(const std::string& key) {
  if (key == "v") {
    expanded = !expanded;
    scroll = 0;
    return true;
  }
  if (!expanded) return false;
  const int last = std::max(static_cast<int>(argRows->rows.size()) - 1, 0);
  if (key == "down" || key == "j") {
    scroll = std::min(scroll + 1, last);
  } else if (key == "up" || key == "k") {
    scroll = std::max(scroll - 1, 0);
  } else if (key == "pgdown") {
    scroll = std::min(scroll + 10, last);
  } else if (key == "pgup") {
    scroll = std::max(scroll - 10, 0);
  } else if (key == "home" || key == "g") {
    scroll = 0;
  } else if (key == "end" || key == "G") {
    scroll = last;
  } else {
    return false;
  }
  return true;
}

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
  // A name too long for one row is cut: nothing may push the options off the screen.
  const int nameRoom = std::max(dialogWidth - 8 - ui::StringWidth(badge) - 1, 1);
  auto title = badge + " " +
               ui::Style()
                   .Foreground(theme::ColCyan())
                   .Bold()
                   .Render(ui::TruncateCells(std::string_view(name).substr(0, static_cast<std::size_t>(nameRoom) * 8),
                                             nameRoom, "…"));

  // A remote tool is named with the server it runs on, which the service names.
  std::string server;
  if (IsRemote && !Action.Server.empty()) {
    const std::string label = "Сервер: ";
    const int serverRoom = std::max(inner - ui::StringWidth(label), 1);
    const std::string clean = displayText(Action.Server);
    server = theme::TextSecondary().Render(label) +
             theme::TextPrimary().Render(ui::TruncateCells(
                 std::string_view(clean).substr(0, static_cast<std::size_t>(serverRoom) * 8), serverRoom, "…"));
  }

  // The arguments get the rows the rest leaves; what does not fit is cut with a count of
  // the rows left out, and "v" shows all of it, scrolled.
  std::string args;
  std::string stakeText = IsRemote ? stakeLine(stake) : "";
  const int optionCount = IsRemote ? 3 : 5;
  const int room =
      std::max(height - kFixedRows - optionCount - (stakeText.empty() ? 0 : 1) - (server.empty() ? 0 : 1), 1);
  const auto& rows = ArgumentRows(inner);
  const int total = static_cast<int>(rows.size());
  bool cut = false;
  if (total > 0) {
    const int shown = total <= room || expanded ? std::min(total, room) : std::max(room - 1, 0);
    const int first = expanded ? std::clamp(scroll, 0, std::max(total - shown, 0)) : 0;
    std::string block;
    for (int i = first; i < first + shown; ++i) {
      if (i > first) block += '\n';
      block += rows[static_cast<std::size_t>(i)];
    }
    const int hidden = total - shown;
    cut = hidden > 0;
    std::string label = "Аргументы:";
    if (expanded && cut) {
      label += " " + std::to_string(first + 1) + "–" + std::to_string(first + shown) + " / " + std::to_string(total);
    }
    args = theme::TextSecondary().Render(label) + "\n" + theme::TextMuted().Render(block);
    if (cut && !expanded) {
      args += (shown > 0 ? "\n" : "") + theme::TextSecondary().Render("… (" + std::to_string(hidden) + " more lines)");
    }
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
  std::vector<std::string> parts = {title};
  if (!server.empty()) parts.push_back(server);
  parts.push_back("");
  if (!args.empty()) parts.push_back(args);
  parts.push_back("");
  parts.push_back(theme::PanelLabelStyle().Render(separator));
  for (auto& line : optionLines) parts.push_back(std::move(line));
  if (cut || expanded) {
    const std::string hint = expanded ? " Свернуть аргументы  ↑/↓ PgUp/PgDn прокрутка" : " Показать аргументы целиком";
    parts.push_back(
        ui::Style().Width(inner).Render(theme::PanelKeyStyle().Render("[v]") + theme::TextMuted().Render(hint)));
  }

  auto box = ui::Style()
                 .Border(ui::RoundedBorder())
                 .BorderForeground(theme::ColCyan())
                 .Padding(1, 3)
                 .Width(dialogWidth)
                 .Render(ui::JoinVertical(ui::Left, parts));
  return ui::Place(width, height, ui::Center, ui::Center, box);
}

}  // namespace zelvik::screens::chat
