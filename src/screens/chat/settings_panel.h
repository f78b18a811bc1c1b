// The chat settings panel (Ctrl+P): local tools on or off, tool auto-approval, a one-line
// system prompt, and a picker of system-prompt files (.md, .txt, .prompt) found in the
// working folder, the Desktop and the Documents folder, or loaded by path.
//
// The panel owns the chat's system prompt. The chat screen hands it every key while it is
// open (HandleKey) and its other messages (Update, for the cursors); after each key it
// copies ToolsEnabled back, and returns to the conversation when `close` is reported.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "tools/permissions.h"
#include "ui/runtime/cmd.h"
#include "ui/runtime/events.h"
#include "ui/runtime/msg.h"
#include "ui/widgets/textinput.h"

namespace zelvik::screens::chat {

struct promptFileEntry {
  std::string AbsPath;
  std::string RelPath;  // as shown, with "/" separators
  std::int64_t Size = 0;
};

// The outcome of one search for prompt files.
struct promptFilesMsg {
  std::vector<promptFileEntry> files;  // sorted by RelPath
  std::string root;                    // the search folders joined with "; "
  std::string status;
};

struct settingItem {
  std::string label;
  std::string value;
  std::function<ui::Cmd()> toggle;
};

// Where the search stops, and the error that stops it.
inline constexpr int promptFileLimit = 2000;
Error errPromptFileLimit();

// The folders searched, in order: the working folder, Desktop and Documents, each only when
// it is an existing folder not already listed (letter case ignored).
std::vector<std::filesystem::path> promptSearchRoots(const std::filesystem::path& cwd);
// The search itself, over the folders for `cwd` (nothing: the working folder is unknown).
promptFilesMsg loadPromptFiles(const std::optional<std::filesystem::path>& cwd);
// "512B", "1.5K", "2.0M".
std::string promptFormatSize(std::int64_t n);

// A prompt file's text and the path shown for it.
struct PromptFile {
  std::string text;
  std::string shownPath;
};
// Reads a prompt file named by the user (quotes and spaces around it ignored); file I/O,
// so it runs in commands.
Result<PromptFile> ReadPromptFile(std::string_view pathArg);
// A prompt file the picker or the path entry read in the background.
struct promptFileLoadedMsg {
  Result<PromptFile> file;
};

struct SettingsKeyResult {
  ui::Cmd cmd;
  bool close = false;  // Esc on the list: back to the conversation
};

class SettingsPanel {
 public:
  SettingsPanel(std::shared_ptr<tools::PermissionManager> pm, bool toolsEnabled);

  bool ToolsEnabled;
  std::string SystemPrompt;

  std::vector<settingItem> toggleItems();
  void Up();
  void Down();
  ui::Cmd Toggle();

  bool InPromptFilePicker() const { return filePickerOpen_; }
  bool PathInputOpen() const { return pathInputOpen_; }
  bool EditingPrompt() const { return editSys_; }
  void PromptFileUp();
  void PromptFileDown();
  void ClosePromptFilePicker();
  // Searches the folders now (the picker's "r" runs the same search in the background).
  void RefreshPromptFileList();
  // Reads the chosen file in a command (a bad choice is reported at once).
  ui::Cmd SelectPromptFile();
  // Takes a prompt file read by a command and closes the picker.
  void PromptFileRead(std::string text, std::string shownPath);
  ui::Cmd OpenPromptPathInput();
  void ClosePromptPathInput();

  SettingsKeyResult HandleKey(const ui::KeyMsg& key);
  // Messages other than keys: the search results and the text cursors' blinking.
  ui::Cmd Update(const ui::Msg& msg);

  std::string View(int width, int height) const;
  std::string filePickerView(int width, int height) const;

  int Cursor() const { return cursor_; }
  int PromptCursor() const { return promptCursor_; }
  const std::vector<promptFileEntry>& PromptFiles() const { return promptFiles_; }
  const std::string& PromptStatus() const { return promptStatus_; }
  const std::string& PromptRoot() const { return promptRoot_; }
  const std::string& SelectedPromptFile() const { return selectedPromptFile_; }

  // The working folder the search starts from (tests point it elsewhere).
  std::function<std::optional<std::filesystem::path>()> workingFolder;

 private:
  ui::Cmd openPromptFilePicker();
  ui::Cmd loadPromptFilesCmd();
  std::vector<std::pair<std::string, std::string>> itemTexts() const;  // label and value of each item
  void applyPromptFiles(promptFilesMsg result);
  void promptLoaded(std::string text, std::string shownPath);

  int cursor_ = 0;
  std::shared_ptr<tools::PermissionManager> perms_;
  ui::TextInput sysInput_;
  ui::TextInput pathInput_;
  bool editSys_ = false;
  bool filePickerOpen_ = false;
  bool pathInputOpen_ = false;
  std::vector<promptFileEntry> promptFiles_;
  int promptCursor_ = 0;
  std::string promptStatus_;
  std::string selectedPromptFile_;
  std::string promptRoot_;
  bool scanning_ = false;  // a search is under way; its result replaces the list
};

}  // namespace zelvik::screens::chat
