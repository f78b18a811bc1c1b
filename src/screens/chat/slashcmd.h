// The chat screen's slash commands as the user finds them: the command record, which of
// them a typed "/query" lists, and the menu under the separator (a window of 7 rows, its
// keys and its drawing). The one table of commands, with what each does, is in
// slash_commands.cpp; the menu, the dispatcher and /help are all drawn from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <utility>

#include "ui/runtime/cmd.h"
#include "ui/runtime/events.h"

namespace zelvik::screens::chat {

class Model;

struct slashCmd {
  std::string Trigger;   // the word after "/"
  std::string ArgsHint;  // shown after the trigger
  std::string Description;
  std::string ProviderID;  // set: offered only while the chat's provider has this ID
  // The lines /help shows for it (usage, meaning); none: one line from the fields above.
  std::vector<std::pair<std::string, std::string>> HelpLines;
  // Runs the command on the chat with the text typed after the trigger, trimmed.
  ui::Cmd (*handler)(Model& m, const std::string& args) = nullptr;
};

// Every command, in the order the menu lists them.
const std::vector<slashCmd>& allSlashCmds();

// The commands listed for the text typed after "/" (see slashMenu::Refresh).
std::vector<slashCmd> filterSlashCmds(std::string_view query, std::string_view providerID);

// Asks the screen to run a command; delivered through the loop so Enter returns at once.
struct slashExecuteMsg {
  std::string trigger;
  std::string args;
};

class SlashMenu {
 public:
  static constexpr int windowRows = 7;

  // Open while `input` starts with "/" and has no line break; the listed commands follow
  // what is typed after the "/".
  void Refresh(std::string_view input, std::string_view providerID);
  void Close();  // Esc: the input keeps its text

  void Up();
  void Down();
  // Tab: the input text completing the highlighted command, if any is listed.
  std::optional<std::string> Completion() const;
  // Enter: the highlighted command with the arguments typed after it, if any is listed.
  std::optional<slashExecuteMsg> Selection() const;

  bool Active() const { return active_; }
  bool Lists() const { return active_ && !items_.empty(); }
  const std::vector<slashCmd>& Items() const { return items_; }
  int Cursor() const { return cursor_; }
  int Offset() const { return offset_; }
  const std::string& Query() const { return query_; }

  // The boxed menu, `screenWidth` wide and `maxHeight` rows high at most (fewer rows of
  // the window are shown when it must, the highlighted one always); "" while closed,
  // empty, or when not even one row fits.
  std::string Render(int screenWidth, int maxHeight = 1 << 20) const;

 private:
  bool active_ = false;
  std::vector<slashCmd> items_;
  int cursor_ = 0;
  int offset_ = 0;
  std::string query_;
};

}  // namespace zelvik::screens::chat
