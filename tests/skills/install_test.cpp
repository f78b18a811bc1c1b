// Installing skills with the real git from a bare repository made by the test, and the
// exact way git is started, seen through a fake git on PATH.
#include "skills/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/text.h"
#include "platform/atomic_file.h"
#include "platform/process.h"
#include "skills/local.h"
#include "store/prefs/prefs.h"
#include "support/temp_home.h"

namespace zelvik::skills {
namespace {

namespace fs = std::filesystem;

const InstallOptions localRepos{.allowedProtocols = {"file"}, .timeout = std::chrono::seconds(60)};

// Runs the real git with an identity and default branch given through -c. Commits then work in a
// fresh home with no git config, and the bare repository's HEAD names main, so a clone checks out
// the pushed branch. Output is combined so a failure shows git's stderr.
void git(const std::vector<std::string>& args, const fs::path& dir = {}) {
  platform::ProcessOptions run;
  run.argv = {"git", "-c", "user.name=Test", "-c", "user.email=test@example.com", "-c", "init.defaultBranch=main"};
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.dir = dir.string();
  run.combineOutput = true;
  auto result = platform::Run(Context::Background(), run);
  ASSERT_TRUE(result.ok()) << result.err.Message() << "\n" << result.output.out;
}

// SetUp creates a bare upstream and a working copy, commits a README whose first heading is "Tidy
// Writer", and pushes it to main. The bare repository must exist before the push.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = home_.root() / "work";
    bare_ = home_.root() / "upstream.git";
    fs::create_directories(work_);
    git({"init", "--bare", bare_.string()});
    git({"init"}, work_);
    Commit("README.md", "# Tidy Writer\n\nWrite tidily.\n");
    git({"push", bare_.string(), "HEAD:refs/heads/main"}, work_);
  }
  // The temporary ofstream closes at the end of its statement, so the file is complete on disk
  // before `git add` reads it.
  void Commit(const std::string& file, const std::string& content) {
    std::ofstream(work_ / file) << content;
    git({"add", file}, work_);
    git({"commit", "-m", "change " + file}, work_);
  }
  // A marketplace skill pointing at the local bare repository.
  Skill Upstream(const std::string& slug = "tidy-writer") {
    Skill skill;
    skill.Slug = slug;
    skill.GithubURL = "file://" + bare_.string();
    return skill;
  }
  fs::path SkillsFolder() { return store::prefs::DataDir() / "skills"; }

  zelvik::testing::TempHome home_;
  fs::path work_, bare_;
};

// The first Install clones and returns the slug. A second Install on the existing folder pulls
// instead and appends an update marker to the slug. The later CLAUDE.md only shows up through the
// pull, and it is then preferred over README.md.
TEST_F(InstallTest, ClonesThenUpdatesWithAFastForwardPull) {
  auto installed = Install(Context::Background(), Upstream(), localRepos);
  ASSERT_TRUE(installed.ok()) << installed.error().Message();
  EXPECT_EQ(installed.value(), "tidy-writer");
  EXPECT_TRUE(IsInstalled("tidy-writer"));
  auto listed = ListInstalled();
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed.value().size(), 1u);
  // The name comes from the README heading, not from the slug.
  EXPECT_EQ(listed.value()[0].Name, "Tidy Writer");
  EXPECT_FALSE(listed.value()[0].Active);  // installing does not switch it on

  Commit("CLAUDE.md", "Use short sentences.");
  git({"push", bare_.string(), "HEAD:refs/heads/main"}, work_);
  auto updated = Install(Context::Background(), Upstream(), localRepos);
  ASSERT_TRUE(updated.ok()) << updated.error().Message();
  EXPECT_EQ(updated.value(), "tidy-writer (обновлён)");
  EXPECT_EQ(ReadSkillInstructions("tidy-writer").value(), "Use short sentences.");
}

// A clone of a missing repository fails with git's exit status 128 in the message. fs::is_empty
// would throw on a missing path, so passing also shows the skills folder exists and that nothing
// was left in it.
TEST_F(InstallTest, AFailedCloneLeavesNothingBehind) {
  Skill missing = Upstream();
  missing.GithubURL = "file://" + (home_.root() / "no-such.git").string();
  auto result = Install(Context::Background(), missing, localRepos);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().Message().rfind("git clone: exit status 128: ", 0), 0u) << result.error().Message();
  EXPECT_TRUE(fs::is_empty(SkillsFolder()));
}

// An existing folder without .git takes the pull path. The data folder is made a repository so
// that git could find it by walking upward. The expected exit 128 shows the pull does not act on
// that enclosing repository.
TEST_F(InstallTest, AFolderThatIsNotAWorkingCopyFailsToPull) {
  fs::create_directories(SkillsFolder() / "tidy-writer");
  // The data folder inside a repository of its own must not be what gets pulled.
  git({"init"}, store::prefs::DataDir());
  auto result = Install(Context::Background(), Upstream(), localRepos);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().Message().rfind("git pull: exit status 128", 0), 0u) << result.error().Message();
}

TEST_F(InstallTest, TheDefaultRefusesEverythingButHttps) {
  for (const InstallOptions& options : {InstallOptions{}, InstallOptions{.allowedProtocols = {"https"}}}) {
    auto result = Install(Context::Background(), Upstream(), options);
    EXPECT_TRUE(result.error().Is(ErrorKind::InvalidInput)) << result.error().Message();
    EXPECT_FALSE(IsInstalled("tidy-writer"));
  }
}

TEST(ValidateRepoURL, AcceptsOnlyAllowedTransportsWithAHost) {
  const auto https = InstallOptions().allowedProtocols;
  struct Case {
    std::string url;
    bool ok;
  };
  const Case cases[] = {
      {"https://github.com/ann/skill", true},
      {"HTTPS://github.com/ann/skill.git", true},
      {"http://github.com/ann/skill", false},
      {"http://127.0.0.1:8080/ann/skill.git", true},
      {"http://localhost@github.com/ann/skill", false},
      {"file:///etc", false},
      {"ssh://git@github.com/ann/skill", false},
      {"git@github.com:ann/skill.git", false},
      {"ext::sh -c touch% /tmp/pwned", false},
      {"--upload-pack=touch /tmp/pwned", false},
      {"https://-oProxyCommand=x/y", false},
      {"https:///path-only", false},
      {"https://github.com/a b", false},
      {"https://github.com/a\nb", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidateRepoURL(c.url, https).ok(), c.ok) << c.url;
  EXPECT_TRUE(ValidateRepoURL("file:///srv/repo.git", {"file"}).ok());
}

// A fake git that records how it was started and makes the folder a clone would.
class FakeGitTest : public ::testing::Test {
 protected:
  // The fake writes each argument on its own line, then GIT_TERMINAL_PROMPT and whatever stdin
  // holds. It optionally sleeps, then creates its last argument as a directory, which makes the
  // clone destination appear. The cat would wait on an open stdin, so the empty "stdin=" also
  // shows git gets no input.
  void SetUp() override {
    bin_ = home_.root() / "bin";
    fs::create_directories(bin_);
    const fs::path script = bin_ / "git";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "log=\"" << (home_.root() / "git.log").string() << "\"\n"
                          << "for a in \"$@\"; do echo \"$a\" >> \"$log\"; done\n"
                          << "echo \"prompt=$GIT_TERMINAL_PROMPT\" >> \"$log\"\n"
                          << "echo \"stdin=$(/bin/cat)\" >> \"$log\"\n"
                          << "if [ -n \"$FAKE_GIT_SLEEP\" ]; then /bin/sleep \"$FAKE_GIT_SLEEP\"; fi\n"
                          << "for a in \"$@\"; do last=\"$a\"; done\n"
                          << "/bin/mkdir -p \"$last\"\n";
    ::chmod(script.c_str(), 0755);
    // PATH holds only the fake's folder, so no real git can be found. That is why the script calls
    // cat, sleep and mkdir by absolute path.
    home_.env().Set("PATH", bin_.string());
  }
  // Empty when git never ran and the log was never created.
  std::string Log() {
    auto log = platform::ReadFile(home_.root() / "git.log");
    return log.ok() ? log.value() : std::string();
  }

  zelvik::testing::TempHome home_;
  fs::path bin_;
};

// Default options, so only https is allowed. The protocol settings come before the subcommand, and
// "--" precedes the URL so it cannot be read as an option. The comparison is a prefix because the
// destination path and the prompt and stdin lines follow.
TEST_F(FakeGitTest, GitRunsHttpsOnlyWithoutPromptsOrInput) {
  Skill skill;
  skill.Slug = "safe";
  skill.GithubURL = "https://github.com/ann/safe";
  auto result = Install(Context::Background(), skill);
  ASSERT_TRUE(result.ok()) << result.error().Message();
  const std::string log = Log();
  const std::string expectedStart =
      "-c\nprotocol.allow=never\n-c\nprotocol.https.allow=always\nclone\n--depth=1\n--\nhttps://github.com/ann/safe\n";
  EXPECT_EQ(log.substr(0, expectedStart.size()), expectedStart);
  EXPECT_NE(log.find("\nprompt=0\nstdin=\n"), std::string::npos) << log;
  EXPECT_TRUE(IsInstalled("safe"));
}

// The fake sleeps 30 s against a 1 s limit. The call must end with DeadlineExceeded well before
// the fake would finish; 20 s leaves slack for slow machines. The fake's mkdir comes after its
// sleep, so no folder appears.
TEST_F(FakeGitTest, AGitThatHangsIsStoppedAtTheTimeLimit) {
  home_.env().Set("FAKE_GIT_SLEEP", "30");
  Skill skill;
  skill.Slug = "slow";
  skill.GithubURL = "https://github.com/ann/slow";
  const auto start = std::chrono::steady_clock::now();
  // Only the timeout is set; allowedProtocols keeps its https-only default.
  auto result = Install(Context::Background(), skill, {.timeout = std::chrono::seconds(1)});
  EXPECT_TRUE(result.error().Is(ErrorKind::DeadlineExceeded)) << result.error().Message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_FALSE(IsInstalled("slow"));
}

// Each slug fails with InvalidInput and the quoted slug in the message. The log must stay empty
// across all of them, so validation happens before any git process starts.
TEST_F(FakeGitTest, BadSlugsAreRefusedBeforeGitRuns) {
  for (const char* slug : {"", "..", ".", "a/b", "..\\x", "../../etc", "-flag", ".git"}) {
    Skill skill;
    skill.Slug = slug;
    skill.GithubURL = "https://github.com/ann/x";
    auto result = Install(Context::Background(), skill);
    EXPECT_TRUE(result.error().Is(ErrorKind::InvalidInput)) << slug;
    EXPECT_EQ(result.error().Message(), "invalid skill slug " + text::Quote(slug));
  }
  EXPECT_EQ(Log(), "");
}

}  // namespace
}  // namespace zelvik::skills
