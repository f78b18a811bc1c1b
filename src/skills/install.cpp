// Installing skills with git. A fresh clone goes to a hidden staging folder first and is
// renamed into place only when complete, so a clone that fails or is killed half-way
// never shows up as an installed skill (nor blocks the next attempt as a broken copy).
#include "skills/install.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#include "core/text.h"
#include "net/url.h"
#include "platform/process.h"
#include "skills/local.h"

namespace zelvik::skills {

namespace fs = std::filesystem;

namespace {

bool isSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The options that come before git's sub-command: only the allowed transports, so no
// remote helper or "ext::" command can ever be started through an address. Plain http is
// allowed only when the repository itself is on this machine, so an https server cannot
// redirect git to plain http elsewhere.
std::vector<std::string> gitPrefix(const InstallOptions& options, std::string_view url) {
  std::vector<std::string> argv = {"git", "-c", "protocol.allow=never"};
  for (const auto& protocol : options.allowedProtocols) {
    if (protocol == "http" && !net::IsLoopbackHTTP(url)) continue;
    argv.push_back("-c");
    argv.push_back("protocol." + protocol + ".allow=always");
  }
  return argv;
}

// The last line git wrote to its error stream, cleaned for display: it tells the user
// why ("repository not found") where the exit status cannot.
std::string lastErrorLine(const std::string& stderrText) {
  std::string_view rest = text::TrimSpace(stderrText);
  if (const auto cut = rest.rfind('\n'); cut != std::string_view::npos) rest = rest.substr(cut + 1);
  std::string line;
  for (char c : text::TrimSpace(rest)) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) line += c;
  }
  return text::Truncate(text::ToValidUTF8(line), 200, "…");
}

// Runs git below `skillsDir`. Git never looks above that folder for a repository: a skill
// folder that is not a working copy must fail, not pull whatever repository encloses the
// data folder (a home folder kept in git, say).
Error runGit(const Context& ctx, std::vector<std::string> argv, const fs::path& skillsDir,
             const InstallOptions& options, std::string_view step) {
  auto [limited, cancel] = Context::WithTimeout(ctx, options.timeout);
  platform::ProcessOptions run;
  run.argv = std::move(argv);
  run.env = {{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_CEILING_DIRECTORIES", utf8String(skillsDir)}};
  run.outputLimit = 64 << 10;
  auto result = platform::Run(limited, run);
  cancel();
  if (result.ok()) return {};
  const std::string detail = lastErrorLine(result.output.err);
  const std::string message = std::string(step) + ": " + result.err.Message() + (detail.empty() ? "" : ": " + detail);
  return Error::WithText(result.err, message);
}

// A name in the skills folder that no slug can take (slugs never begin with a dot).
fs::path stagingDir(const fs::path& skillsDir, const std::string& slug) {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  return skillsDir / utf8Path(".install-" + slug + "-" + std::to_string(stamp) + "-" + std::to_string(counter++));
}

Result<std::string> cloneInto(const Context& ctx, const Skill& skill, const fs::path& skillsDir, const fs::path& target,
                              const InstallOptions& options) {
  if (Error err = ValidateRepoURL(skill.GithubURL, options.allowedProtocols)) return Wrap(err, "git clone");
  const fs::path staging = stagingDir(skillsDir, skill.Slug);
  std::vector<std::string> argv = gitPrefix(options, skill.GithubURL);
  for (const char* arg : {"clone", "--depth=1", "--"}) argv.emplace_back(arg);
  argv.push_back(skill.GithubURL);
  argv.push_back(utf8String(staging));
  Error err = runGit(ctx, std::move(argv), skillsDir, options, "git clone");
  if (!err) {
    std::error_code ec;
    fs::rename(staging, target, ec);
    if (ec) err = Error::New("git clone: move into place: " + ec.message());
  }
  if (err) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return err;
  }
  return skill.Slug;
}

}  // namespace

Error ValidateRepoURL(std::string_view url, const std::vector<std::string>& allowedProtocols) {
  auto refuse = [&] { return Error::New("invalid repository address " + text::Quote(url), ErrorKind::InvalidInput); };
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return refuse();
  }
  const auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return refuse();
  const std::string scheme = text::ToLower(url.substr(0, sep));
  for (char c : scheme) {
    if (!isSchemeChar(c)) return refuse();
  }
  bool allowed = false;
  for (const auto& protocol : allowedProtocols) allowed = allowed || protocol == scheme;
  // Plain http only to this machine, as for service addresses.
  if (!allowed || (scheme == "http" && !net::IsLoopbackHTTP(url))) return refuse();
  const std::string_view rest = url.substr(sep + 3);
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (scheme != "file" && (host.empty() || host.front() == '-')) return refuse();
  return {};
}

Result<std::string> Install(const Context& ctx, const Skill& skill, const InstallOptions& options) {
  if (Error err = ValidateSlug(skill.Slug)) return err;
  auto skillsDir = SkillsDir();
  if (!skillsDir.ok()) return skillsDir.error();
  const fs::path target = skillsDir.value() / utf8Path(skill.Slug);

  std::error_code ec;
  if (!fs::exists(target, ec)) return cloneInto(ctx, skill, skillsDir.value(), target, options);

  std::vector<std::string> argv = gitPrefix(options, skill.GithubURL);
  for (const std::string& arg :
       {std::string("-C"), utf8String(target), std::string("pull"), std::string("--ff-only")}) {
    argv.push_back(arg);
  }
  if (Error err = runGit(ctx, std::move(argv), skillsDir.value(), options, "git pull")) return err;
  return skill.Slug + " (обновлён)";
}

}  // namespace zelvik::skills
