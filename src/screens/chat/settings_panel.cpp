// The chat settings panel: its list, the prompt editor, the prompt-file search and picker,
// and their drawing.
#include "screens/chat/settings_panel.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>

#include "core/text.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "ui/style/frame.h"
#include "ui/style/layout.h"
#include "ui/style/sanitize.h"
#include "ui/style/style.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::chat {
namespace fs = std::filesystem;

namespace {

// Case is ignored when checking the extension, so "Notes.MD" lowercases to ".md" and is accepted.
// A name with no extension yields "" and is rejected.
bool PromptExtension(const fs::path& path) {
  const std::string ext = text::ToLower(path.extension().string());
  return ext == ".md" || ext == ".txt" || ext == ".prompt";
}

// This is tested only on folders. Walk calls it on the folder's own name, so a "vendor" or ".git"
// folder is skipped at any depth.
bool SkippedFolder(const std::string& name) {
  return name.starts_with(".") || name == "node_modules" || name == "dist" || name == "vendor";
}

// The state is shared across every root that loadPromptFiles walks. `seen` keys files by absolute
// path, so a file reachable from two roots is listed once. `files` counts toward promptFileLimit
// over all roots together, not per root.
struct Search {
  std::vector<promptFileEntry> files;
  std::set<std::string> seen;
  bool limitReached = false;
  bool failed = false;

  // Walks `dir` in lexical order; returns false once the limit stops the search.
  bool Walk(const fs::path& root, const std::string& prefix, const fs::path& dir) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    // Entries are gathered before any is handled so that they can be sorted. An iteration error
    // ends the gathering and keeps the entries already read.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec && dir == root) failed = true;  // below the root an unreadable folder is just skipped
    // Sorting by full path fixes the visiting order. Which files fit under the limit therefore
    // does not depend on the order the file system returns them.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const auto& entry : entries) {
      std::error_code typeError;
      // Folder links are not followed, so a link back up cannot loop the search.
      if (entry.is_directory(typeError) && !entry.is_symlink(typeError)) {
        if (SkippedFolder(entry.path().filename().string())) continue;
        // A false from the nested call means the limit was hit. It is passed straight up so every
        // enclosing level stops as well.
        if (!Walk(root, prefix, entry.path())) return false;
        continue;
      }
      // Everything not descended into ends up here, including links to folders, and is kept only
      // if it has a prompt extension.
      if (!PromptExtension(entry.path())) continue;
      const fs::path absolute = fs::absolute(entry.path(), typeError);
      if (typeError || seen.count(absolute.string())) continue;
      std::error_code sizeError;
      // A file whose size cannot be read is left out rather than listed with size 0.
      const auto size = fs::file_size(entry.path(), sizeError);
      if (sizeError) continue;
      // The limit is checked after every filter, so only listable files count. With the limit at
      // 2000, the 2001st qualifying file sets limitReached and ends the walk without being added.
      if (static_cast<int>(files.size()) >= promptFileLimit) {
        limitReached = true;
        return false;
      }
      seen.insert(absolute.string());
      std::error_code relError;
      fs::path relative = fs::relative(entry.path(), root, relError);
      if (relError || relative.empty()) relative = entry.path().filename();
      // The shown path is the prefix joined to the relative path with "/" separators. For example,
      // prefix "Documents" and relative path "notes/a.md" give "Documents/notes/a.md".
      files.push_back(
          {absolute.string(), (fs::path(prefix) / relative).generic_string(), static_cast<std::int64_t>(size)});
    }
    // The folder was finished without reaching the limit, so the caller goes on to its next entry.
    return true;
  }
};

std::string Format(const char* format, auto... args) { return text::Sprintf(format, args...); }

// What the path entry shows before anything is typed: a path of this system's own form.
#ifdef _WIN32
constexpr const char* pathPlaceholder = "C:\\path\\to\\prompt.md";
#else
constexpr const char* pathPlaceholder = "~/prompts/prompt.md";
#endif

// "~" and "~/..." name the user's home folder, as they would in a shell.
fs::path expandHome(std::string_view path) {
  // Only a bare "~", or "~" followed by a slash or backslash, is expanded. Any other text,
  // including "~name/...", is used as a literal path.
  if (path == "~") return platform::HomeDir();
  if (path.starts_with("~/") || path.starts_with("~\\")) return platform::HomeDir() / fs::path(path.substr(2));
  return fs::path(path);
}

// Rows are separated by single newlines with none at the end; an empty list gives "".
std::string Join(const std::vector<std::string>& rows) {
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out += '\n';
    out += rows[i];
  }
  return out;
}

// Each key is rendered in the hint style and followed by its plain meaning. The meanings carry
// their own trailing spaces to separate the pairs.
std::string Footer(const std::vector<std::pair<std::string, std::string>>& keys) {
  std::string out;
  for (const auto& [key, meaning] : keys) out += theme::KeyHintStyle().Render(key) + meaning;
  return theme::FooterStyle().Render(out);
}

}  // namespace

Error errPromptFileLimit() { return Error::New("prompt file list limit reached"); }

std::vector<fs::path> promptSearchRoots(const fs::path& cwd) {
  std::vector<fs::path> candidates{cwd};
  // Desktop and Documents are considered only when a home folder is known.
  if (!platform::HomeDir().empty()) {
    candidates.push_back(platform::DesktopDir());
    candidates.push_back(platform::DocumentsDir());
  }
  std::vector<fs::path> roots;
  std::vector<std::string> folded;
  for (const auto& candidate : candidates) {
    const std::string trimmed(text::TrimSpace(candidate.string()));
    if (trimmed.empty()) continue;
    std::error_code ec;
    // A relative candidate resolves against the process's current folder. lexically_normal folds
    // "." and ".." without touching the disk.
    fs::path absolute = fs::absolute(trimmed, ec).lexically_normal();
    if (ec) continue;
    // A trailing separator leaves an empty file name after normalizing ("/home/u/"), so it is
    // dropped to match the same folder written without one. A bare root such as "/" has no
    // relative path and is kept as is.
    if (absolute.has_relative_path() && absolute.filename().empty()) absolute = absolute.parent_path();
    if (!fs::is_directory(absolute, ec)) continue;
    const std::string key = text::ToLower(absolute.string());
    if (std::find(folded.begin(), folded.end(), key) != folded.end()) continue;
    folded.push_back(key);
    roots.push_back(absolute);
  }
  return roots;
}

promptFilesMsg loadPromptFiles(const std::optional<fs::path>& cwd) {
  promptFilesMsg result;
  // Without a working folder nothing is searched: the result has no files, "." as its root and a
  // failure status.
  if (!cwd) {
    result.root = ".";
    result.status = "Failed to read current directory";
    return result;
  }
  const auto roots = promptSearchRoots(*cwd);
  for (std::size_t i = 0; i < roots.size(); ++i) result.root += (i ? "; " : "") + roots[i].string();

  Search search;
  for (const auto& root : roots) {
    std::string prefix = root.string();
    // With a single root, shown paths begin with its full path. With two or more, each root's last
    // folder name becomes the prefix, so ".../Documents" yields "Documents/...". An empty name,
    // ".", or a backslash keeps the full path instead.
    if (roots.size() >= 2) {
      const std::string last = root.filename().string();
      if (!last.empty() && last != "." && last != "\\") prefix = last;
    }
    // A false from Walk means the limit was reached, and the remaining roots are not searched at
    // all.
    if (!search.Walk(root, prefix, root)) break;
  }
  result.files = std::move(search.files);
  // The final order is by shown path, not by walk order, so files from different roots interleave
  // alphabetically by prefix.
  std::sort(result.files.begin(), result.files.end(),
            [](const promptFileEntry& a, const promptFileEntry& b) { return a.RelPath < b.RelPath; });
  // The messages are ranked: an empty list wins over the limit, which wins over a failed root. A
  // limited list whose first root was also unreadable shows only the limit message.
  if (result.files.empty()) {
    result.status = "No .md/.txt/.prompt files found in search roots";
  } else if (search.limitReached) {
    result.status = Format("Showing first %d files", static_cast<int>(result.files.size()));
  } else if (search.failed) {
    result.status = "Some files could not be scanned";
  }
  return result;
}

// Under 1024 the size is shown in whole bytes. From 1048576 it is shown in tenths of MiB, and
// otherwise in tenths of KiB. For example, 1536 gives "1.5K", 2097152 gives "2.0M", and 1048575
// gives "1024.0K".
std::string promptFormatSize(std::int64_t n) {
  if (n < 1024) return Format("%lldB", static_cast<long long>(n));
  if (n > 1048575) return Format("%.1fM", static_cast<double>(n) / 1048576.0);
  return Format("%.1fK", static_cast<double>(n) / 1024.0);
}

SettingsPanel::SettingsPanel(std::shared_ptr<tools::PermissionManager> pm, bool toolsEnabled)
    : ToolsEnabled(toolsEnabled), perms_(std::move(pm)) {
  // A null permission manager is replaced by a new one, so the methods below can use perms_
  // without checking it.
  if (!perms_) perms_ = std::make_shared<tools::PermissionManager>();
  sysInput_.placeholder = "example system prompt";
  sysInput_.charLimit = 0;
  sysInput_.width = 52;
  pathInput_.placeholder = pathPlaceholder;
  pathInput_.charLimit = 0;
  pathInput_.width = 72;
  // The default reads the process's current folder at each call, not at construction. A failure
  // gives nullopt, which loadPromptFiles reports as an unreadable current directory.
  workingFolder = []() -> std::optional<fs::path> {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return std::nullopt;
    return cwd;
  };
}

// The order of these five pairs is relied on by toggleItems (indexes 0 to 4), by Down's upper
// bound and by View's check of index 3.
std::vector<std::pair<std::string, std::string>> SettingsPanel::itemTexts() const {
  std::string promptFile = "(none)";
  // Only the file's name is shown here; the full shown path goes to the status line.
  if (!selectedPromptFile_.empty()) promptFile = fs::path(selectedPromptFile_).filename().string();
  std::string denied;
  for (const auto& name : perms_->Denied()) denied += (denied.empty() ? "" : ", ") + name;
  return {{"Tools", ToolsEnabled ? "on" : "off"},
          {"Auto-approve", perms_->AutoApprove.load() ? "on" : "off"},
          {"System prompt", SystemPrompt.empty() ? "(empty)" : "set"},
          {"System prompt file", promptFile},
          {"Denied tools", denied.empty() ? "(none)" : denied}};
}

// Each toggle captures `this`, so the items must not outlive the panel. Toggle rebuilds the list
// on every call so the labels and values are current.
std::vector<settingItem> SettingsPanel::toggleItems() {
  const auto texts = itemTexts();
  return {
      {texts[0].first, texts[0].second,
       [this] {
         ToolsEnabled = !ToolsEnabled;
         return ui::Cmd();
       }},
      {texts[1].first, texts[1].second,
       [this] {
         // This reads the flag and then stores its inverse as two separate atomic operations.
         perms_->AutoApprove = !perms_->AutoApprove.load();
         return ui::Cmd();
       }},
      {texts[2].first, texts[2].second,
       [this] {
         // Editing starts from the current prompt with the cursor at its end. Enter in HandleKey
         // saves the text and Esc discards it.
         editSys_ = true;
         sysInput_.SetValue(SystemPrompt);
         sysInput_.CursorEnd();
         return sysInput_.Focus();
       }},
      {texts[3].first, texts[3].second, [this] { return openPromptFilePicker(); }},
      // Enter asks again about every tool refused for this chat.
      {texts[4].first, texts[4].second,
       [this] {
         perms_->LiftDenials();
         return ui::Cmd();
       }},
  };
}

// The cursor stays at 0 going up and at the last item's index (4) going down.
void SettingsPanel::Up() { cursor_ = std::max(cursor_ - 1, 0); }

void SettingsPanel::Down() { cursor_ = std::min(cursor_ + 1, static_cast<int>(itemTexts().size()) - 1); }

ui::Cmd SettingsPanel::Toggle() {
  auto items = toggleItems();
  // A cursor outside the items does nothing and returns an empty command.
  if (cursor_ < 0 || cursor_ >= static_cast<int>(items.size())) return {};
  return items[static_cast<std::size_t>(cursor_)].toggle();
}

// Opening the picker closes any open path entry and starts a new background search.
ui::Cmd SettingsPanel::openPromptFilePicker() {
  filePickerOpen_ = true;
  pathInputOpen_ = false;
  pathInput_.Blur();
  return loadPromptFilesCmd();
}

ui::Cmd SettingsPanel::loadPromptFilesCmd() {
  // The search reads folders that can be large or slow: it runs in the background.
  scanning_ = true;
  // Only a copy of the function goes into the command, so the search does not read the panel.
  // scanning_ is cleared when the result comes back through Update to applyPromptFiles.
  auto folder = workingFolder;
  return [folder]() { return loadPromptFiles(folder ? folder() : std::nullopt); };
}

void SettingsPanel::RefreshPromptFileList() {
  // Searches on the calling thread and applies the result immediately.
  applyPromptFiles(loadPromptFiles(workingFolder ? workingFolder() : std::nullopt));
}

void SettingsPanel::applyPromptFiles(promptFilesMsg result) {
  scanning_ = false;
  promptFiles_ = std::move(result.files);
  promptRoot_ = std::move(result.root);
  promptStatus_ = std::move(result.status);
  // A shorter list pulls the file cursor back to its last row, and an empty list puts it at 0.
  if (promptCursor_ >= static_cast<int>(promptFiles_.size())) {
    promptCursor_ = std::max(static_cast<int>(promptFiles_.size()) - 1, 0);
  }
}

void SettingsPanel::PromptFileUp() { promptCursor_ = std::max(promptCursor_ - 1, 0); }

void SettingsPanel::PromptFileDown() {
  // The outer max keeps the cursor at 0 for an empty list, where the min alone would give -1.
  promptCursor_ = std::max(std::min(promptCursor_ + 1, static_cast<int>(promptFiles_.size()) - 1), 0);
}

void SettingsPanel::ClosePromptFilePicker() {
  filePickerOpen_ = false;
  ClosePromptPathInput();
}

void SettingsPanel::promptLoaded(std::string text, std::string shownPath) {
  SystemPrompt = std::move(text);
  sysInput_.SetValue(SystemPrompt);
  selectedPromptFile_ = std::move(shownPath);
  // The count is in code points, so a two-byte "é" counts as one character.
  promptStatus_ =
      Format("Loaded %s (%d chars)", selectedPromptFile_.c_str(), static_cast<int>(text::CodePointCount(SystemPrompt)));
}

ui::Cmd SettingsPanel::SelectPromptFile() {
  Error err;
  if (promptFiles_.empty()) {
    err = Error::New("no .md/.txt files found");
  } else if (promptCursor_ < 0 || promptCursor_ >= static_cast<int>(promptFiles_.size())) {
    err = Error::New("invalid file selection");
  }
  // A bad choice is reported in the status line right away, and no command is returned.
  if (err) {
    promptStatus_ = "Load error: " + err.Message();
    return {};
  }
  const auto& entry = promptFiles_[static_cast<std::size_t>(promptCursor_)];
  // The entry's paths are copied into the command, so a refresh that replaces promptFiles_ does
  // not affect a read already started. The outcome arrives in Update as promptFileLoadedMsg.
  return ui::Cmd([path = entry.AbsPath, shown = entry.RelPath]() -> ui::Msg {
    auto content = platform::ReadFile(path);
    if (content.error()) return promptFileLoadedMsg{content.error()};
    return promptFileLoadedMsg{PromptFile{std::move(content.value()), shown}};
  });
}

Result<PromptFile> ReadPromptFile(std::string_view pathArg) {
  std::string_view path = text::TrimSpace(pathArg);
  while (!path.empty() && path.front() == '"') path.remove_prefix(1);
  while (!path.empty() && path.back() == '"') path.remove_suffix(1);
  // Spaces and any number of surrounding double quotes are removed first, so input such as `  ""
  // ` ends here.
  if (path.empty()) return Error::New("empty path");
  fs::path cleaned = expandHome(path).lexically_normal();
  // As in promptSearchRoots, a trailing separator is dropped after normalizing.
  if (cleaned.has_relative_path() && cleaned.filename().empty()) cleaned = cleaned.parent_path();
  auto content = platform::ReadFile(cleaned);
  // The failure names the path as the user typed it, not only the file's name.
  if (content.error()) return Wrap(content.error(), std::string(path));
  // The shown path is the cleaned full path, unlike the picker's, which is relative to its search
  // root.
  return PromptFile{std::move(content.value()), cleaned.string()};
}

void SettingsPanel::PromptFileRead(std::string text, std::string shownPath) {
  promptLoaded(std::move(text), std::move(shownPath));
  filePickerOpen_ = false;
  ClosePromptPathInput();
}

ui::Cmd SettingsPanel::OpenPromptPathInput() {
  pathInputOpen_ = true;
  return pathInput_.Focus();
}

void SettingsPanel::ClosePromptPathInput() {
  pathInputOpen_ = false;
  pathInput_.Blur();
}

// Keys go to the innermost open layer first: the prompt editor, then the path entry, then the file
// list, then the settings list. Only Esc on the settings list reports close.
SettingsKeyResult SettingsPanel::HandleKey(const ui::KeyMsg& key) {
  const std::string& k = key.name;
  if (editSys_) {
    if (k == "enter") {
      SystemPrompt = sysInput_.Value();
      editSys_ = false;
      sysInput_.Blur();
      return {};
    }
    if (k == "esc") {
      editSys_ = false;
      sysInput_.Blur();
      return {};
    }
    // Every other key edits the prompt text.
    return {sysInput_.Update(key)};
  }
  if (filePickerOpen_) {
    if (pathInputOpen_) {
      if (k == "enter") {
        // The typed text is captured when Enter is pressed, and the read happens in the command.
        // If it fails, the entry stays open and the error appears in the status line.
        return {ui::Cmd([arg = pathInput_.Value()]() -> ui::Msg { return promptFileLoadedMsg{ReadPromptFile(arg)}; })};
      }
      if (k == "esc") {
        ClosePromptPathInput();
        return {};
      }
      return {pathInput_.Update(key)};
    }
    // The j and k keys move the cursor only in the file list, not in the settings list.
    if (k == "up" || k == "k") {
      PromptFileUp();
    } else if (k == "down" || k == "j") {
      PromptFileDown();
    } else if (k == "r") {
      return {loadPromptFilesCmd()};
    } else if (k == "i") {
      return {OpenPromptPathInput()};
    } else if (k == "enter") {
      return {SelectPromptFile()};
    } else if (k == "esc") {
      // Esc in the picker returns to the settings list, not to the conversation.
      ClosePromptFilePicker();
    }
    return {};
  }
  if (k == "up") {
    Up();
  } else if (k == "down") {
    Down();
  } else if (k == "enter") {
    return {Toggle()};
  } else if (k == "esc") {
    return {{}, true};
  }
  return {};
}

ui::Cmd SettingsPanel::Update(const ui::Msg& msg) {
  // Search results and file reads are applied whichever layer is open at the time.
  if (const auto* files = msg.As<promptFilesMsg>()) {
    applyPromptFiles(*files);
    return {};
  }
  if (const auto* loaded = msg.As<promptFileLoadedMsg>()) {
    if (!loaded->file.ok()) {
      promptStatus_ = "Load error: " + loaded->file.error().Message();
    } else {
      PromptFileRead(loaded->file.value().text, loaded->file.value().shownPath);
    }
    return {};
  }
  // Other messages reach only the focused input, with the prompt editor taking precedence.
  if (editSys_) return sysInput_.Update(msg);
  if (pathInputOpen_) return pathInput_.Update(msg);
  return {};
}

std::string SettingsPanel::View(int width, int height) const {
  if (filePickerOpen_) return filePickerView(width, height);
  std::vector<std::string> rows{theme::TextBold().Render("Chat Settings"), ""};
  const auto items = itemTexts();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& [label, value] = items[i];
    const std::string marker = static_cast<int>(i) == cursor_ ? theme::TextCyan().Render("> ") : "  ";
    // A value is drawn in the success colour for "on" or "set", or for the prompt-file row once a
    // file has been chosen.
    const bool good = value == "on" || value == "set" || (i == 3 && !selectedPromptFile_.empty());
    rows.push_back(marker + text::PadRight(label, 36) + " " +
                   (good ? theme::TextSuccess() : theme::TextMuted()).Render(ui::SanitizeForDisplay(value)));
  }
  if (editSys_) {
    rows.emplace_back();
    rows.push_back(theme::TextSecondary().Render("System prompt:"));
    rows.push_back(sysInput_.View());
    rows.push_back(theme::TextMuted().Render("Enter save  Esc cancel"));
  }
  rows.emplace_back();
  rows.push_back(Footer({{"Up/Down", " navigate  "}, {"Enter", " select  "}, {"Esc", " close"}}));

  // The box is 64 wide from 68 columns up and otherwise 4 less than the screen. The max below
  // keeps it at least 1.
  const int boxWidth = width < 68 ? width - 4 : 64;
  // In a short terminal the box gives up its blank top and bottom rows before the footer.
  const int padding = static_cast<int>(rows.size()) + 4 > height ? 0 : 1;
  const std::string box = ui::Style()
                              .Border(ui::RoundedBorder())
                              .BorderForeground(ui::Color(theme::ColBorder()))
                              .Padding(padding, 3)
                              .Width(std::max(boxWidth, 1))
                              .Render(Join(rows));
  return ui::Place(width, height, ui::Center, ui::Center, box);
}

std::string SettingsPanel::filePickerView(int width, int height) const {
  std::vector<std::string> rows{theme::TextBold().Render("System Prompt File"),
                                theme::TextMuted().Render("Select a .md/.txt file to load as system prompt"),
                                "",
                                theme::TextSecondary().Render("Workspace:"),
                                theme::TextMuted().Render(ui::SanitizeForDisplay(promptRoot_)),
                                ""};
  // The box is 96 wide above 99 columns and otherwise 4 less than the screen, but never below 40.
  const int boxWidth = width > 99 ? 96 : std::max(width - 4, 40);
  const int inner = std::max(boxWidth - 4, 1);
  // The list gets the rows the rest of the box leaves (12 at most), so the status, the
  // path entry and the footer stay on screen in a short terminal.
  const std::string footer = Footer(
      {{"Up/Down", " navigate  "}, {"Enter", " load  "}, {"I", " path  "}, {"R", " refresh  "}, {"Esc", " back"}});
  const int footerRows = ui::Height(ui::Style().Width(inner).Render(footer));
  // Rows other than the list are the six header rows, 2 for the status, 3 for the path entry, 1
  // blank row before the footer, the footer's own rows (measured at the inner width, where it may
  // wrap) and 2 for the border.
  const int otherRows = static_cast<int>(rows.size()) + (promptStatus_.empty() ? 0 : 2) + (pathInputOpen_ ? 3 : 0) + 1 +
                        footerRows + 2 /* border */;
  // Short of rows, the blank rows inside the border go first, then the list shrinks.
  const int padding = height - otherRows - 2 >= std::min(static_cast<int>(promptFiles_.size()), 12) ? 1 : 0;
  // The window is at least one row, so the cursor's row is still drawn when the box overflows.
  const int kWindow = std::clamp(height - otherRows - 2 * padding, 1, 12);
  if (promptFiles_.empty()) {
    // While a search runs on an empty list, no placeholder is shown.
    if (!scanning_) rows.push_back(theme::TextMuted().Render("(no .md/.txt files found)"));
  } else {
    // The window scrolls only enough to keep the cursor on its last row. With cursor 15 and a
    // window of 12, rows 4 to 15 are shown.
    const int start = promptCursor_ < kWindow ? 0 : promptCursor_ - (kWindow - 1);
    const int end = std::min(start + kWindow, static_cast<int>(promptFiles_.size()));
    for (int i = start; i < end; ++i) {
      const auto& file = promptFiles_[static_cast<std::size_t>(i)];
      // File names come from the disk: whatever they hold is shown, never obeyed.
      const std::string shown = ui::SanitizeForDisplay(file.RelPath);
      const bool current = i == promptCursor_;
      // One row per file: a long path is cut, not wrapped.
      rows.push_back(ui::FitFrame((current ? theme::TextCyan().Render("> ") : std::string("  ")) +
                                      (current ? theme::TextCyan().Bold() : theme::TextPrimary()).Render(shown) + "  " +
                                      theme::TextMuted().Render(promptFormatSize(file.Size)),
                                  inner, 1));
    }
  }
  if (!promptStatus_.empty()) {
    rows.emplace_back();
    rows.push_back(theme::TextSecondary().Render(ui::SanitizeForDisplay(promptStatus_)));
  }
  if (pathInputOpen_) {
    rows.emplace_back();
    rows.push_back(theme::TextSecondary().Render("Load by path:"));
    rows.push_back(pathInput_.View());
  }
  rows.emplace_back();
  rows.push_back(footer);

  const std::string box = ui::Style()
                              .Border(ui::RoundedBorder())
                              .BorderForeground(ui::Color(theme::ColBorder()))
                              .Padding(padding, 2)
                              .Width(boxWidth)
                              .Render(Join(rows));
  return ui::Place(width, height, ui::Center, ui::Center, box);
}

}  // namespace zelvik::screens::chat
