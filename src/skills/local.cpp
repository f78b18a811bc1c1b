// The local skill store. Slugs come from the marketplace and from the preferences file,
// so every slug is checked before it becomes part of a path.
#include "skills/local.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "core/text.h"
#include "platform/atomic_file.h"
#include "store/prefs/prefs.h"

namespace zelvik::skills {

namespace fs = std::filesystem;

namespace {

// The skill's folder, without creating anything.
Result<fs::path> skillDir(std::string_view slug) {
  if (Error err = ValidateSlug(slug)) return err;
  return store::prefs::DataDir() / "skills" / utf8Path(slug);
}

std::string headingOrSlug(const std::string& slug) {
  auto instructions = ReadSkillInstructions(slug);
  if (!instructions.ok()) return slug;
  std::string heading = extractH1(instructions.value());
  return heading.empty() ? slug : heading;
}

}  // namespace

Error ValidateSlug(std::string_view slug) {
  auto refuse = [&] { return Error::New("invalid skill slug " + text::Quote(slug), ErrorKind::InvalidInput); };
  if (slug.empty() || slug.front() == '.' || slug.front() == '-') return refuse();
  if (slug.find("..") != std::string_view::npos) return refuse();
  for (unsigned char c : slug) {
    // A colon would make "C:name" a drive-relative path on Windows.
    if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7f) return refuse();
  }
  if (!text::ValidUTF8(slug)) return refuse();
  return {};
}

Result<fs::path> SkillsDir() {
  const fs::path dir = store::prefs::DataDir() / "skills";
  if (Error err = platform::CreateDirs(dir)) return Wrap(err, "create skills dir");
  return dir;
}

Result<std::vector<InstalledSkill>> ListInstalled() {
  auto dir = SkillsDir();
  if (!dir.ok()) return dir.error();
  std::vector<InstalledSkill> skills;
  std::error_code ec;
  fs::directory_iterator it(dir.value(), ec);
  if (ec == std::errc::no_such_file_or_directory) return skills;
  if (ec) return Error::New("read skills dir: " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return Error::New("read skills dir: " + ec.message());
    std::error_code typeError;
    if (!it->is_directory(typeError)) continue;
    const fs::path path = it->path();
    const std::string slug = utf8String(path.filename());
    // Names no install could have made: half-finished clones and the like.
    if (ValidateSlug(slug)) continue;
    skills.push_back({slug, headingOrSlug(slug), utf8String(path), store::prefs::IsSkillActive(slug)});
  }
  if (ec) return Error::New("read skills dir: " + ec.message());
  std::sort(skills.begin(), skills.end(), [](const auto& a, const auto& b) { return a.Slug < b.Slug; });
  return skills;
}

bool IsInstalled(std::string_view slug) {
  auto dir = skillDir(slug);
  std::error_code ec;
  return dir.ok() && fs::is_directory(dir.value(), ec);
}

Result<std::string> ReadSkillInstructions(std::string_view slug) {
  auto dir = skillDir(slug);
  if (!dir.ok()) return dir.error();
  // A skill comes from someone else's repository and its text goes to the service with
  // every message: a link in it (the folder or a file) could point at any file of ours,
  // or at a device that never ends, so links are not followed and the size is capped.
  std::error_code ec;
  if (fs::symlink_status(dir.value(), ec).type() != fs::file_type::directory) {
    return Error::New("no instruction file found in " + utf8String(dir.value()), ErrorKind::NotFound);
  }
  for (const char* name : instructionFiles) {
    auto content = platform::ReadFile(dir.value() / name, {.maxBytes = kMaxInstructionBytes, .followSymlink = false});
    if (content.ok()) return content;
  }
  return Error::New("no instruction file found in " + utf8String(dir.value()), ErrorKind::NotFound);
}

std::string BuildSkillsPrompt() {
  std::set<std::string> seen;
  std::string sections;
  for (const std::string& slug : store::prefs::GetActiveSkills()) {
    if (!seen.insert(slug).second) continue;
    auto instructions = ReadSkillInstructions(slug);
    if (!instructions.ok()) continue;
    const std::string_view body = text::TrimSpace(instructions.value());
    if (body.empty()) continue;
    if (!sections.empty()) sections += "\n\n---\n\n";
    sections += "# Skill: " + slug + "\n\n" + std::string(body);
  }
  if (sections.empty()) return {};
  return "## Active Skills\n\n" + sections;
}

fs::path utf8Path(std::string_view name) { return fs::path(std::u8string(name.begin(), name.end())); }

std::string utf8String(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string extractH1(std::string_view markdown) {
  std::size_t start = 0;
  while (start <= markdown.size()) {
    std::size_t end = markdown.find('\n', start);
    if (end == std::string_view::npos) end = markdown.size();
    const std::string_view line = text::TrimSpace(markdown.substr(start, end - start));
    if (line.size() >= 2 && line.substr(0, 2) == "# ") return std::string(text::TrimSpace(line.substr(2)));
    if (end == markdown.size()) break;
    start = end + 1;
  }
  return {};
}

}  // namespace zelvik::skills
