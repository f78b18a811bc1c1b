/*
 * Turns a /context argument, or the files marked on the workspace screen, into one user message of
 * fenced file texts, read as a command outside the update loop. contextFiles resolves the argument
 * into paths: a folder's own files, the matches of a pattern in one folder, or the path itself.
 * loadContextFiles reads those paths under the count and byte limits and names each file relative
 * to the working directory. The commands deliver a contextLoadedMsg or an error slashResultMsg,
 * and ContextLoaded then adds the content as a user turn and posts the summary as a notice.
 */
#include <algorithm>
#include <fstream>
#include <system_error>

#include "screens/chat/slash_handlers.h"
#include "tools/glob.h"

namespace zelvik::screens::chat {

namespace fs = std::filesystem;
using slash::clean;
using slash::format;
using slash::pathText;

namespace {

// Any of these characters makes the last element a pattern, so "a[1].txt" is matched as a pattern;
// if that matches nothing, the fallback further down still reads it as a plain file.
bool hasWildcard(std::string_view s) { return s.find_first_of("*?[") != std::string_view::npos; }

// The files a /context argument names, in order.
std::vector<fs::path> contextFiles(const std::string& path) {
  std::error_code ec;
  // The bytes are taken as UTF-8, so non-ASCII names name the same file on every platform.
  fs::path p(std::u8string(path.begin(), path.end()));
  std::vector<fs::path> files;
  if (fs::is_directory(p, ec)) {
    for (const auto& entry : fs::directory_iterator(p, ec)) {
      std::error_code typeErr;
      // Only the folder's own entries are read, with no recursion. An entry whose type cannot be
      // read counts as a file and is tried later.
      if (!entry.is_directory(typeErr)) files.push_back(p / entry.path().filename());
    }
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().u8string() < b.filename().u8string(); });
    // An unreadable folder returns an empty list here, which loadContext reports as no files
    // found.
    return files;
  }
  // Patterns are matched within one folder: the last element of the path.
  std::string name = pathText(p.filename());
  if (hasWildcard(name)) {
    fs::path dir = p.parent_path();
    // A bare pattern such as "*.go" is looked up in ".", but `dir` stays empty, so each match is
    // pushed as its bare name.
    for (const auto& entry : fs::directory_iterator(dir.empty() ? fs::path(".") : dir, ec)) {
      std::string entryName = pathText(entry.path().filename());
      if (tools::MatchName(name, entryName)) files.push_back(dir / entry.path().filename());
    }
    std::sort(files.begin(), files.end());
  }
  // No match, or no pattern at all, leaves the path itself. Whether it can be read is found out
  // only when loading.
  if (files.empty()) files.push_back(p);
  return files;
}

}  // namespace

Result<contextLoadedMsg> loadContext(const std::string& path, const fs::path& workDir) {
  auto files = contextFiles(path);
  if (files.empty()) return Error::New("Файлы не найдены: " + clean(path));
  return loadContextFiles(files, path, workDir);
}

Result<contextLoadedMsg> loadContextFiles(const std::vector<fs::path>& files, const std::string& what,
                                          const fs::path& workDir) {
  std::error_code ec;
  std::string content;
  std::vector<std::string> shownNames;
  std::size_t total = 0;
  int read = 0;
  int tried = 0;
  for (const auto& file : files) {
    // Folders and unreadable paths use up the count too, so at most 20 paths are looked at, not 20
    // files read.
    if (tried++ >= contextMaxFiles) break;
    if (fs::is_directory(file, ec)) continue;
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::string bytes(contextMaxFileBytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A short file ends with eof and fail set, which is expected; only a real read error skips the
    // file.
    if (in.bad()) continue;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    auto size = fs::file_size(file, ec);
    // Without a size, the bytes read stand in for it, so no truncation note is added.
    if (ec) size = bytes.size();
    // The file that would pass the 128 KB total is dropped whole and ends the loop. Four full 32
    // KB files fit exactly, and any later non-empty file stops it.
    if (total + bytes.size() > contextMaxTotalBytes) {
      content += format("\n[... достигнут лимит %d KB, остальные файлы пропущены]", int(contextMaxTotalBytes / 1024));
      break;
    }
    fs::path shown = file;
    if (!workDir.empty()) {
      auto rel = fs::relative(fs::absolute(file, ec), workDir, ec);
      // If the relative path cannot be made, the path as given is shown.
      if (!ec && !rel.empty()) shown = rel;
    }
    content += "```\n// File: " + pathText(shown) + "\n" + bytes + "\n```\n";
    shownNames.push_back(pathText(shown));
    if (size > contextMaxFileBytes) {
      content += format("[... файл обрезан, показано %d KB из %d KB]\n", int(contextMaxFileBytes / 1024),
                        int(size / 1024 + 1));
    }
    total += bytes.size();
    ++read;
  }
  // An error only when nothing at all was read; skipped files go unmentioned otherwise.
  if (read == 0) return Error::New("Не удалось прочитать файлы: " + clean(what));
  return contextLoadedMsg{format("📎 Загружено файлов: %d, ~%d KB", read, int(total / 1024 + 1)), content, shownNames};
}

Result<contextLoadedMsg> loadMarkedFiles(const std::vector<std::string>& files) {
  std::vector<fs::path> paths;
  std::string names;
  for (const auto& f : files) {
    paths.emplace_back(std::u8string(f.begin(), f.end()));
    // These names, file names only, appear only in the error text.
    names += (names.empty() ? "" : ", ") + pathText(paths.back().filename());
  }
  std::error_code ec;
  auto workDir = fs::current_path(ec);
  // With no current folder, the marked files keep their full paths.
  auto loaded = loadContextFiles(paths, names, ec ? fs::path() : workDir);
  if (!loaded.ok()) return loaded;
  // The notice names what joined the context, as the files list did not come from a command line.
  std::string joined;
  for (const auto& name : loaded.value.files) joined += (joined.empty() ? "" : ", ") + name;
  loaded.value.summary += " — " + clean(joined);
  return loaded;
}

ui::Cmd LoadMarkedFilesCmd(std::vector<std::string> files) {
  return ui::Cmd([files = std::move(files)]() -> ui::Msg {
    auto loaded = loadMarkedFiles(files);
    if (!loaded.ok()) return slashResultMsg{loaded.err.Message(), true};
    return loaded.value;
  });
}

namespace slash {

ui::Cmd LoadContext(SlashContext& ctx, Args args) {
  std::string path = trimmed(args);
  if (path.empty()) {
    return ctx.Notice(
        "Использование: /context <путь>\nПримеры:\n  /context main.go\n  /context ./src/*.go\n  /context .", true);
  }
  // The working folder is read when the command runs, not when it is typed.
  return ui::Cmd([path]() -> ui::Msg {
    std::error_code ec;
    auto workDir = fs::current_path(ec);
    auto loaded = loadContext(path, ec ? fs::path() : workDir);
    if (!loaded.ok()) return slashResultMsg{loaded.err.Message(), true};
    return loaded.value;
  });
}

ui::Cmd ContextLoaded(SlashContext& ctx, const contextLoadedMsg& loaded) {
  // The files travel with the next message: nothing is sent now.
  ctx.session.Conv().AddUser(loaded.content);
  return ctx.Notice(loaded.summary);
}

}  // namespace slash

}  // namespace zelvik::screens::chat
