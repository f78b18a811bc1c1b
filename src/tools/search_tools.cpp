// search_files (names by glob) and find_in_files (text in files, like grep -i). Both walk
// a tree in lexical order, skip what they cannot read, never follow links into other
// folders, and stop when the context ends, between files and inside a long one.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "core/text.h"
#include "tools/bounded_text.h"
#include "tools/glob.h"
#include "tools/tools.h"

namespace zelvik::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxMatches = 200;
// Lines longer than this are matched and shown by their beginning only, so one endless
// line cannot take all memory.
constexpr std::size_t kMaxLineBytes = 64 * 1024;
// The text returned to the model: 200 matches of long lines would otherwise be megabytes.
constexpr std::size_t kMaxOutputBytes = 32 * 1024;
constexpr std::string_view kCutNote = "\n[вывод обрезан]";

enum class Walk { Continue, Stop };

// Calls `visit` with every non-directory entry under `dir` (path as walked, path relative
// to the walk's root with "/" separators), in lexical order.
Walk WalkTree(const Context& ctx, const fs::path& dir, const std::string& relDir,
              const std::function<Walk(const fs::path&, const std::string&)>& visit) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return Walk::Continue;
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(*it);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
  for (const auto& entry : entries) {
    if (ctx.Done()) return Walk::Stop;
    std::string name = entry.path().filename().string();
    std::string rel = relDir.empty() ? name : relDir + "/" + name;
    std::error_code typeError;
    if (entry.is_directory(typeError) && !entry.is_symlink(typeError)) {
      if (WalkTree(ctx, entry.path(), rel, visit) == Walk::Stop) return Walk::Stop;
    } else if (visit(entry.path(), rel) == Walk::Stop) {
      return Walk::Stop;
    }
  }
  return Walk::Continue;
}

// "." joined with "a/b" is "a/b"; other roots are kept as given.
std::string JoinWalked(const std::string& root, const std::string& rel) {
  return (fs::path(root) / fs::path(rel)).lexically_normal().string();
}

// Reads `path` line by line, calling `onLine` with each line (without "\n") and its
// number from 1, until the file ends, `onLine` says stop or the context ends.
void ForEachLine(const Context& ctx, const fs::path& path, const std::function<Walk(std::string_view, int)>& onLine,
                 Walk& result) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::string line;
  bool overlong = false;
  int number = 0;
  char buffer[65536];
  auto finishLine = [&]() -> bool {
    ++number;
    bool stop = onLine(line, number) == Walk::Stop;
    line.clear();
    overlong = false;
    if (stop) result = Walk::Stop;
    return !stop;
  };
  while (in) {
    if (ctx.Done()) {
      result = Walk::Stop;
      return;
    }
    in.read(buffer, sizeof buffer);
    std::size_t got = static_cast<std::size_t>(in.gcount());
    std::string_view chunk(buffer, got);
    while (!chunk.empty()) {
      auto newline = chunk.find('\n');
      std::string_view piece = chunk.substr(0, newline);
      if (!overlong) {
        std::size_t room = kMaxLineBytes - line.size();
        line.append(piece.substr(0, room));
        overlong = piece.size() > room;
      }
      if (newline == std::string_view::npos) break;
      if (!finishLine()) return;
      chunk.remove_prefix(newline + 1);
    }
  }
  // The text after the last line break is a line too, even an empty one.
  finishLine();
}

}  // namespace

Result<std::string> SearchFiles(const Context& ctx, const Json& args) {
  std::string pattern = StringArg(args, "pattern");
  if (pattern.empty()) return Error::New("pattern is required", ErrorKind::InvalidInput);
  std::string root = StringArg(args, "root");
  if (root.empty()) root = ".";

  std::vector<std::string> matches;
  std::size_t total = 0;
  Walk walk = WalkTree(ctx, root, "", [&](const fs::path& path, const std::string& rel) {
    if (GlobMatch(pattern, path.filename().string(), rel)) {
      ++total;
      if (matches.size() < kMaxMatches) matches.push_back(JoinWalked(root, rel));
    }
    return Walk::Continue;
  });
  if (walk == Walk::Stop) return ctx.Err();
  if (matches.empty()) {
    return text::ToValidUTF8("Файлы не найдены (паттерн: " + text::Quote(pattern) + ", корень: " + root + ")");
  }
  std::string out;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (i > 0) out += "\n";
    out += matches[i];
  }
  if (total > kMaxMatches) out += "\n... и ещё " + std::to_string(total - kMaxMatches) + " файлов";
  return CutWithNote(out, kMaxOutputBytes, kCutNote);
}

Result<std::string> FindInFiles(const Context& ctx, const Json& args) {
  std::string pattern = StringArg(args, "pattern");
  std::string path = StringArg(args, "path");
  if (pattern.empty() || path.empty()) {
    return Error::New("pattern and path are required", ErrorKind::InvalidInput);
  }
  std::string needle = text::ToLower(pattern);
  std::vector<std::string> matches;

  auto searchFile = [&](const fs::path& file, const std::string& shown) {
    std::error_code ec;
    // A FIFO or a device would block or never end; only plain files are searched.
    if (!fs::is_regular_file(fs::status(file, ec))) return Walk::Continue;
    Walk result = Walk::Continue;
    ForEachLine(
        ctx, file,
        [&](std::string_view line, int number) {
          if (text::Contains(text::ToLower(line), needle)) {
            matches.push_back(shown + ":" + std::to_string(number) + ": " + std::string(text::TrimSpace(line)));
            if (matches.size() >= kMaxMatches) return Walk::Stop;
          }
          return Walk::Continue;
        },
        result);
    return result;
  };

  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    Walk walk = WalkTree(ctx, path, "", [&](const fs::path&, const std::string& rel) {
      return searchFile(JoinWalked(path, rel), JoinWalked(path, rel));
    });
    if (walk == Walk::Stop && matches.size() < kMaxMatches) return ctx.Err();
  } else if (searchFile(path, path) == Walk::Stop && matches.size() < kMaxMatches) {
    return ctx.Err();
  }
  if (matches.empty()) return std::string("Ничего не найдено");
  std::string out;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (i > 0) out += "\n";
    out += matches[i];
  }
  return CutWithNote(out, kMaxOutputBytes, kCutNote);
}

}  // namespace zelvik::tools
