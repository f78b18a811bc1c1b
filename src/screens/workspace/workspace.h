// The workspace screen: the project files of the working directory (one level, by
// extension), any of which the user marks. Leaving with Esc hands the marked files to the
// root, which adds them to the chat's context the way /context does: to the chat the
// screen was opened from, or to the next chat opened when it came from the welcome menu.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "ui/runtime/events.h"
#include "ui/runtime/model.h"

namespace zelvik::screens::workspace {

struct fileEntry {
  std::string Name;
  std::string RelPath;  // the listed directory joined with the name
  std::int64_t Size = 0;
  bool Selected = false;
};

// The extensions (lower case, with the dot) that count as project files.
const std::vector<std::string>& codeExts();

// The project files of `dir`, sorted by name byte-wise: regular files (links followed)
// whose name does not begin with "." and whose extension, compared in lower case, is one
// of codeExts. Entries whose information cannot be read are left out; a directory that
// cannot be read is an error.
Result<std::vector<fileEntry>> ReadProjectFiles(const std::filesystem::path& dir);

// "%dB" below 1024 bytes, then "%.1fK" below 1048576, then "%.1fM".
std::string formatSize(std::int64_t bytes);

// The result of a (re)load, delivered to the screen.
struct filesLoadedMsg {
  std::string cwd;
  std::vector<fileEntry> files;
  Error err;
  bool refresh = false;
};

class Model : public ui::Model {
 public:
  // `dir` is the directory to list (empty: the working directory, found when loading);
  // `back` is where Esc leads (the welcome screen or the chat).
  Model(int width, int height, int back, std::filesystem::path dir = {});

  // Reads the file list.
  ui::Cmd Init() override;
  ui::Cmd Update(const ui::Msg& msg) override;
  std::string View() const override;

  // The paths of the marked files, in list order.
  std::vector<std::string> SelectedFiles() const;

  const std::vector<fileEntry>& Files() const { return files_; }
  const std::string& Status() const { return status_; }
  const std::string& Cwd() const { return cwd_; }
  int Cursor() const { return cursor_; }

 private:
  ui::Cmd loadFiles(bool refresh) const;
  ui::Cmd updateKey(const ui::KeyMsg& key);
  std::string fileBox() const;

  std::filesystem::path dir_;
  std::string cwd_;
  std::vector<fileEntry> files_;
  int cursor_ = 0;
  std::string status_;
  int width_ = 0;
  int height_ = 0;
  int back_;
};

}  // namespace zelvik::screens::workspace
