// What the slash commands do to the chat. The commands are one table (slash_table.cpp)
// whose handlers are split by concern:
//   slash_texts.cpp          /help, /stats, /skills and the texts of every listing
//   slash_context_files.cpp  /context, /attach and the files marked on the workspace screen
//   slash_compact.cpp        /compact
//   slash_history.cpp        /clear, /retry, /undo
//   slash_export.cpp         /copy, /export (and Ctrl+E), /share
//   slash_conversation.cpp   /model, /new, /exit, /switch, /resume, /conversation, /agents, /auto
//   slash_prompt.cpp         /prompt
// The pure pieces are free functions, tested on their own; the handlers act through a
// SlashContext, inside the screen's update loop, and start their slow work as commands.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/provider.h"
#include "core/context.h"
#include "core/error.h"
#include "screens/chat/chat_session.h"
#include "screens/chat/settings_panel.h"
#include "screens/chat/slash_context.h"
#include "screens/chat/slashcmd.h"
#include "skills/skill.h"
#include "ui/runtime/cmd.h"
#include "ui/runtime/msg.h"

namespace zelvik::screens::chat {

// Command output shown as a notice (or an error notice) when a background command ends.
struct slashResultMsg {
  std::string content;
  bool isError = false;
};
// `compacted` is the copy of the history the summary stands for.
struct compactDoneMsg {
  std::string summary;
  int toksBefore = 0;
  std::vector<providers::ChatMessage> compacted;
};
// A prompt file read for "/prompt file": `path` as the user gave it, cleaned.
struct promptFileReadMsg {
  std::string path;
  Result<PromptFile> file;
};
// A saved prompt looked up for "/prompt <name>".
struct promptPresetMsg {
  std::string name;
  bool found = false;
  std::string body;
};
// The service's answer to "/switch <agent>".
struct agentSwitchedMsg {
  std::string agentID;
  Error err;
};
struct contextLoadedMsg {
  std::string summary;
  std::string content;
  std::vector<std::string> files;  // the files read, as the text names them
};

// ---- The table and the dispatcher (slash_table.cpp) ----

// The provider-specific commands a chat with this session offers.
SlashOffer OfferOf(const ChatSession& session);
// Runs the command `trigger` (exact, and offered) with its arguments; others do nothing.
ui::Cmd RunSlashCommand(SlashContext& ctx, const std::string& trigger, const std::string& args);
// The messages of the commands: slashExecuteMsg, slashResultMsg and the results of their
// background work. `handled` tells whether `msg` was one of them.
ui::Cmd HandleSlashMsg(SlashContext& ctx, const ui::Msg& msg, bool& handled);

// ---- Texts (slash_texts.cpp) ----

// Every offered command explained, the provider's own under a heading with its name.
std::string helpText(const SlashOffer& offer);
std::string statsText(const std::vector<providers::ChatMessage>& history, const std::string& providerName,
                      const std::string& modelID);
// "/word args" typed in full (the word and the trimmed rest), unless it is a path.
std::optional<std::pair<std::string, std::string>> commandWord(std::string_view input);
// The notice for a "/word" that is no command: it names the word and the closest command.
std::string unknownCommandText(const std::string& word, const SlashOffer& offer);
std::string promptListText(const std::map<std::string, std::string>& prompts);
std::string skillsText(const std::vector<skills::InstalledSkill>& installed, const std::vector<std::string>& active);
std::string modelListText(const std::vector<providers::Model>& models, const std::string& providerName,
                          const std::string& current);
std::string switchListText(const std::vector<providers::Model>& agents, const std::string& current);
std::string agentsListText(const std::vector<providers::Model>& agents);

// ---- Context files (slash_context_files.cpp) ----

inline constexpr int contextMaxFiles = 20;
inline constexpr std::size_t contextMaxFileBytes = 32768;
inline constexpr std::size_t contextMaxTotalBytes = 131072;

// /context: reads `path` (a folder's files, a file-name pattern or a file) with the
// limits above; file names are shown relative to `workDir`. The error is the text to show.
Result<contextLoadedMsg> loadContext(const std::string& path, const std::filesystem::path& workDir);
// The same for a list of files; `what` names them in the error when none can be read.
Result<contextLoadedMsg> loadContextFiles(const std::vector<std::filesystem::path>& files, const std::string& what,
                                          const std::filesystem::path& workDir);
// Files marked on the workspace screen (full paths), named in the summary.
Result<contextLoadedMsg> loadMarkedFiles(const std::vector<std::string>& files);
// The command reading them, delivering contextLoadedMsg or an error slashResultMsg.
ui::Cmd LoadMarkedFilesCmd(std::vector<std::string> files);

// ---- Compaction (slash_compact.cpp) ----

// /compact's request and its collection into the summary.
providers::ChatRequest compactRequest(const std::string& systemPrompt,
                                      const std::vector<providers::ChatMessage>& history, const std::string& modelID);
Result<std::string> collectSummary(const Context& ctx, providers::Provider& provider,
                                   const providers::ChatRequest& request);
int compactTokens(const std::vector<providers::ChatMessage>& history);

// ---- Export (slash_export.cpp) ----

// Ctrl+E and /export: the Markdown file, reported as exportDoneMsg or exportErrMsg.
ui::Cmd ExportMarkdownCmd(const ChatSession& session);

}  // namespace zelvik::screens::chat
