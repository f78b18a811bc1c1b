/*
 * Lists one directory's project files, lets the user mark any of them, and hands the marked paths
 * back on leaving. Loading runs as a command: loadFiles resolves the directory, calls
 * ReadProjectFiles and delivers a filesLoadedMsg, and Update replaces the whole list with it. Keys
 * go through updateKey, which toggles one mark, marks or clears all, reloads, or yields
 * WorkspaceDoneMsg with SelectedFiles and back_. View and fileBox draw the list, scrolling it so
 * the cursor row stays within the terminal height.
 */
#include "screens/workspace/workspace.h"

#include <algorithm>
#include <system_error>

#include "core/text.h"
#include "screens/msgs.h"
#include "ui/style/border.h"
#include "ui/style/layout.h"
#include "ui/style/sanitize.h"
#include "ui/style/width.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::workspace {

namespace fs = std::filesystem;

namespace {

constexpr int boxWidth = 70;

std::string pathText(const fs::path& p) {
  // u8string yields char8_t text, which is copied byte for byte into a plain std::string.
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

// File names may carry control characters: drawn cleaned, on one line.
std::string clean(std::string_view text) {
  auto out = ui::SanitizeForDisplay(text);
  // Newlines and tabs become spaces so that each name fills exactly one row.
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\t', ' ');
  return out;
}

}  // namespace

const std::vector<std::string>& codeExts() {
  static const std::vector<std::string> exts = {".go",   ".py",  ".js",   ".ts", ".md",  ".txt", ".json",
                                                ".yaml", ".yml", ".toml", ".sh", ".env", ".rs",  ".c",
                                                ".cpp",  ".h",   ".java", ".kt", ".rb",  ".php"};
  return exts;
}

Result<std::vector<fileEntry>> ReadProjectFiles(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return Error::New(ec.message());
  std::vector<fileEntry> files;
  // increment(ec) reports read errors through ec rather than throwing. Any error part-way through
  // drops the whole listing.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return Error::New(ec.message());
    std::string name = pathText(it->path().filename());
    if (name.empty() || name[0] == '.') continue;
    // The extension runs from the last dot. "Main.CPP" gives ".cpp" and is kept, "archive.tar.gz"
    // gives ".gz" and is skipped, and a name without a dot is skipped.
    auto dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    auto ext = text::ToLower(name.substr(dot));
    if (std::find(codeExts().begin(), codeExts().end(), ext) == codeExts().end()) continue;
    // Only regular files: a pipe or device under a project name would hang whoever reads it.
    std::error_code info;
    // is_regular_file follows links. An entry whose status cannot be read is skipped rather than
    // failing the listing.
    if (!fs::is_regular_file(it->path(), info) || info) continue;
    auto size = fs::file_size(it->path(), info);
    if (info) continue;
    // RelPath is the listed directory joined with the name, so it is relative only when that
    // directory is.
    files.push_back({name, pathText(dir / it->path().filename()), static_cast<std::int64_t>(size), false});
  }
  // std::string ordering is byte-wise, so "Zeta.md" sorts before "alpha.md".
  std::sort(files.begin(), files.end(), [](const fileEntry& a, const fileEntry& b) { return a.Name < b.Name; });
  return files;
}

std::string formatSize(std::int64_t bytes) {
  // 1023 gives "1023B", 1536 gives "1.5K" and 1048576 gives "1.0M".
  if (bytes < 1024) return text::Sprintf("%lldB", static_cast<long long>(bytes));
  if (bytes < 1048576) return text::Sprintf("%.1fK", static_cast<double>(bytes) / 1024);
  return text::Sprintf("%.1fM", static_cast<double>(bytes) / 1048576);
}

Model::Model(int width, int height, int back, fs::path dir)
    : dir_(std::move(dir)), width_(width), height_(height), back_(back) {}

ui::Cmd Model::Init() { return loadFiles(false); }

ui::Cmd Model::loadFiles(bool refresh) const {
  // dir_ and refresh are captured by value. An empty dir_ is resolved only when the command runs,
  // falling back to "." if the working directory cannot be read.
  return ui::Cmd([dir = dir_, refresh]() -> ui::Msg {
    filesLoadedMsg out;
    out.refresh = refresh;
    fs::path listed = dir;
    if (listed.empty()) {
      std::error_code ec;
      listed = fs::current_path(ec);
      if (ec) listed = ".";
    }
    out.cwd = pathText(listed);
    auto files = ReadProjectFiles(listed);
    // On failure files stays empty and err carries the reason, so the screen shows an empty list
    // plus the error.
    if (files.ok()) {
      out.files = std::move(files.value());
    } else {
      out.err = files.error();
    }
    return out;
  });
}

std::vector<std::string> Model::SelectedFiles() const {
  std::vector<std::string> out;
  for (const auto& f : files_) {
    if (f.Selected) out.push_back(f.RelPath);
  }
  return out;
}

ui::Cmd Model::Update(const ui::Msg& msg) {
  if (auto* loaded = msg.As<filesLoadedMsg>()) {
    cwd_ = loaded->cwd;
    // The list is replaced wholesale, so pressing r clears every mark.
    files_ = loaded->files;
    status_.clear();
    if (loaded->err) status_ = "error reading dir: " + loaded->err.Message();
    if (loaded->refresh) status_ = "Refreshed";
    // The cursor is kept on the new list. A cursor at 7 on a list that shrinks to 3 moves to 2,
    // and an empty list sets it to 0.
    cursor_ = std::clamp(cursor_, 0, std::max(0, static_cast<int>(files_.size()) - 1));
    return {};
  }
  if (auto* size = msg.As<ui::WindowSizeMsg>()) {
    width_ = size->width;
    height_ = size->height;
    return {};
  }
  if (auto* key = msg.As<ui::KeyMsg>()) return updateKey(*key);
  return {};
}

ui::Cmd Model::updateKey(const ui::KeyMsg& key) {
  const auto& k = key.name;
  // Every key clears the status, so each message lasts until the next keystroke.
  status_.clear();
  // last is -1 on an empty list, so the enter branch's bounds check skips toggling and down never
  // moves.
  int last = static_cast<int>(files_.size()) - 1;
  if (k == "down" || k == "j") {
    if (cursor_ < last) ++cursor_;
  } else if (k == "up" || k == "k") {
    if (cursor_ > 0) --cursor_;
  } else if (k == "enter" || k == " ") {
    if (cursor_ >= 0 && cursor_ <= last) {
      auto& f = files_[static_cast<std::size_t>(cursor_)];
      f.Selected = !f.Selected;
      status_ = (f.Selected ? "+ " : "- ") + f.Name;
    }
  } else if (k == "a") {
    for (auto& f : files_) f.Selected = true;
    status_ = text::Sprintf("Selected all %d files", static_cast<int>(files_.size()));
  } else if (k == "d") {
    for (auto& f : files_) f.Selected = false;
    status_ = "Deselected all";
  } else if (k == "r") {
    return loadFiles(true);
  } else if (k == "esc") {
    // Esc yields the marked paths together with back_, the screen to return to.
    return ui::Yield(WorkspaceDoneMsg{SelectedFiles(), back_});
  } else if (k == "ctrl+c") {
    return ui::Cmd::Quit();
  }
  return {};
}

std::string Model::fileBox() const {
  auto box = ui::Style().Border(ui::RoundedBorder()).BorderForeground(theme::ColBorder()).Padding(1, 2).Width(boxWidth);
  if (files_.empty()) return box.Render(theme::TextMuted().Render("(no project files found in current directory)"));
  // Everything around the box takes 13 lines (14 with the hint): the list scrolls with
  // the cursor so the frame never outgrows the terminal.
  int rows = static_cast<int>(files_.size());
  // With a known height every row beyond 14 is list space: a 24-row terminal shows 10 files. At
  // least one row is always shown, and an unknown height shows all files.
  if (height_ > 0) rows = std::max(1, height_ - 14);
  // Scrolling starts once the cursor passes the bottom, keeping it on the last visible row. With
  // 10 rows and the cursor at 14, rows 5 to 14 are drawn.
  int first = std::max(0, cursor_ - rows + 1);
  int end = std::min(static_cast<int>(files_.size()), first + rows);
  std::string lines;
  for (int i = first; i < end; ++i) {
    const auto& f = files_[static_cast<std::size_t>(i)];
    bool current = i == cursor_;
    auto size = formatSize(f.Size);
    // The name gets what remains of 70 cells after two 4-cell deductions, the two-space gap and
    // the size text. For a size of "12.3K" that leaves 55 cells.
    auto name = ui::TruncateCells(clean(f.Name), boxWidth - 4 - 4 - 2 - ui::StringWidth(size), "…");
    if (i > first) lines += "\n";
    lines += (current ? theme::TextCyan().Render("▶ ") : "  ") +
             (f.Selected ? theme::TextSuccess().Render("■") : theme::TextMuted().Render("□")) + " " +
             (current ? theme::TextCyan().Bold().Render(name) : theme::TextPrimary().Render(name)) + "  " +
             theme::TextMuted().Render(size);
  }
  return box.Render(lines);
}

std::string Model::View() const {
  int selected = 0;
  for (const auto& f : files_) selected += f.Selected ? 1 : 0;
  const auto& key = theme::KeyHintStyle();
  // An unknown width falls back to 200 columns, used only for truncating text.
  int room = width_ > 0 ? width_ : 200;
  std::vector<std::string> parts{
      theme::TextBold().Render("Workspace"), "",
      theme::TextMuted().Render("dir: ") + theme::TextSecondary().Render(ui::TruncateCells(clean(cwd_), room - 6, "…")),
      theme::TextMuted().Render(text::Sprintf("%d of %d files selected", selected, static_cast<int>(files_.size())))};
  if (selected > 0) {
    // The hint depends on back_: opened from the chat, the files go to that chat, otherwise to the
    // next one.
    parts.push_back(theme::TextMuted().Render(back_ == ScreenChat ? "Esc adds the marked files to the chat's context"
                                                                  : "the marked files join the next chat's context"));
  }
  parts.push_back("");
  parts.push_back(fileBox());
  parts.push_back(status_.empty() ? ""
                                  : " " + theme::TextCyan().Render(ui::TruncateCells(clean(status_), room - 2, "…")));
  parts.push_back("");
  parts.push_back(theme::FooterStyle().Render(key.Render("Space/Enter") + " toggle · " + key.Render("a") + " all · " +
                                              key.Render("d") + " none · " + key.Render("r") + " refresh · " +
                                              key.Render("Esc") + " back"));
  auto view = ui::JoinVertical(ui::Left, parts);
  if (width_ <= 0) return view;
  return ui::Place(width_, height_, ui::Center, ui::Center, view);
}

}  // namespace zelvik::screens::workspace
