// The chat screen's slash commands as the user finds them: the command record, which of
// them a typed "/query" lists, and the menu under the separator (a window of 7 rows, its
// keys and its drawing). The one table of commands, with what each does, is in
// slash_table.cpp; the menu, the dispatcher and /help are all drawn from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <utility>

#include "ui/runtime/cmd.h"
#include "ui/runtime/events.h"

namespace zelvik::screens::chat {

struct SlashContext;

struct slashCmd {
  std::string Trigger;   // the word after "/"
  std::string ArgsHint;  // shown after the trigger
  std::string Description;
  // Offered only while the chat's provider lists it among its own commands (SlashOffer).
  bool ProviderSpecific = false;
  // The lines /help shows for it (usage, meaning); none: one line from the fields above.
  std::vector<std::pair<std::string, std::string>> HelpLines;
  // Runs the command on the chat with the text typed after the trigger, trimmed.
  ui::Cmd (*handler)(SlashContext& ctx, const std::string& args) = nullptr;
};

// Which provider-specific commands a chat offers besides the general ones (from the
// provider's traits), and the names that go with them: the menu tags them "[tag]", /help
// heads their section with `name`.
struct SlashOffer {
  std::vector<std::string> commands;
  std::string tag;
  std::string name;

  bool Offers(const slashCmd& c) const;
};

// Every command, in the order the menu lists them.
const std::vector<slashCmd>& allSlashCmds();

// The commands listed for the text typed after "/" (see SlashMenu::Refresh).
std::vector<slashCmd> filterSlashCmds(std::string_view query, const SlashOffer& offer);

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
  void Refresh(std::string_view input, const SlashOffer& offer);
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
  std::string tag_;  // of the provider-specific commands listed
};

}  // namespace zelvik::screens::chat
