// What the slash commands do to the chat: the texts they show, the history and turns they
// cut, and the background work of /compact, /context, /model list and the agent lists.
// The pure pieces are free functions (tested on their own); SlashCommands is the chat
// screen's friend that runs them against the screen's state inside its update loop.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/provider.h"
#include "core/context.h"
#include "core/error.h"
#include "screens/chat/chat.h"
#include "skills/skill.h"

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

inline constexpr int contextMaxFiles = 20;
inline constexpr std::size_t contextMaxFileBytes = 32768;
inline constexpr std::size_t contextMaxTotalBytes = 131072;

std::string helpText();
std::string statsText(const std::vector<providers::ChatMessage>& history, const std::string& providerName,
                      const std::string& modelID);

// "/word args" typed in full (the word and the trimmed rest), unless it is a path.
std::optional<std::pair<std::string, std::string>> commandWord(std::string_view input);
// The notice for a "/word" that is no command: it names the word and the closest command.
std::string unknownCommandText(const std::string& word, std::string_view providerID);

// /context: reads `path` (a folder's files, a file-name pattern or a file) with the
// limits above; file names are shown relative to `workDir`. The error is the text to show.
Result<contextLoadedMsg> loadContext(const std::string& path, const std::filesystem::path& workDir);
// The same for a list of files; `what` names them in the error when none can be read.
Result<contextLoadedMsg> loadContextFiles(const std::vector<std::filesystem::path>& files, const std::string& what,
                                          const std::filesystem::path& workDir);
// Files marked on the workspace screen (full paths), named in the summary.
Result<contextLoadedMsg> loadMarkedFiles(const std::vector<std::string>& files);

// /compact's request and its collection into the summary.
providers::ChatRequest compactRequest(const std::string& systemPrompt,
                                      const std::vector<providers::ChatMessage>& history, const std::string& modelID);
Result<std::string> collectSummary(const Context& ctx, providers::Provider& provider,
                                   const providers::ChatRequest& request);
int compactTokens(const std::vector<providers::ChatMessage>& history);

std::string promptListText(const std::map<std::string, std::string>& prompts);
std::string skillsText(const std::vector<skills::InstalledSkill>& installed, const std::vector<std::string>& active);
std::string modelListText(const std::vector<providers::Model>& models, const std::string& providerName,
                          const std::string& current);
std::string switchListText(const std::vector<providers::Model>& agents, const std::string& current);
std::string agentsListText(const std::vector<providers::Model>& agents);

struct SlashCommands {
  // Menu keys while the menu is open, Enter on a listed command, Ctrl+R and Ctrl+Z.
  static ui::Cmd HandleKey(Model& m, const ui::KeyMsg& key, bool& consumed);
  // After a key reached the input box.
  static void AfterInput(Model& m);
  // slashExecuteMsg, slashResultMsg, compactDoneMsg, contextLoadedMsg.
  static ui::Cmd HandleMsg(Model& m, const ui::Msg& msg, bool& handled);
  static ui::Cmd Run(Model& m, const std::string& trigger, const std::string& args);
  static ui::Cmd ExportMarkdown(Model& m);
  // Every command with its handler, in menu order.
  static const std::vector<slashCmd>& Table();

 private:
  static std::string ProviderID(const Model& m);
  static ui::Cmd Listing(Model& m, std::string failure,
                         std::function<std::string(const std::vector<providers::Model>&)> render);
  static ui::Cmd LoadContextCmd(Model& m, const std::string& args);
  static ui::Cmd PromptCmd(Model& m, const std::string& args);
  // Appends a notice turn (label "zelvik") and shows it.
  static ui::Cmd Notice(Model& m, const std::string& content, bool isError = false);
  static void TurnsCut(Model& m);
};

}  // namespace zelvik::screens::chat
