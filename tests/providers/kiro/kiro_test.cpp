// The Kiro provider against a fake kiro-cli: a shell script written by each test into a
// temporary folder, which records its arguments and the key it was given and then behaves
// as the test asks (answers, fails, hangs, floods its output).
#include "providers/kiro/kiro.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "providers/kiro/cli.h"
#include "providers/kiro/models.h"
#include "support/chunk_reader.h"
#include "support/temp_home.h"

namespace zelvik::providers::kiro {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using providers::testing::ReadAnswer;

// Reads in binary mode so the NUL separators in .args files survive; a file that does not exist
// yields an empty string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Parent folders are created first because test paths such as Local/Kiro-Cli do not exist yet.
void writeScript(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << body;
  ::chmod(path.c_str(), 0755);
}

// One run of the fake tool as it recorded itself.
struct Call {
  // The arguments in the order the tool received them, kept exact even when one contains spaces or
  // newlines.
  std::vector<std::string> args;
  std::string key;  // KIRO_API_KEY as the child saw it, "<unset>" when absent
};

// The fake kiro-cli and a temporary home for it. The constructor points KIRO_CLI_PATH at the
// script before the script exists, and unsets LOCALAPPDATA and KIRO_API_KEY so that discovery and
// the key come only from what each test sets.
class FakeKiro {
 public:
  FakeKiro() {
    script = home.root() / "bin" / "kiro-cli";
    home.env().Set("KIRO_CLI_PATH", script.string());
    home.env().Set("LOCALAPPDATA", std::nullopt);
    home.env().Set("KIRO_API_KEY", std::nullopt);
  }

  // `behaviour` runs after the call is recorded, with the arguments in "$@".
  void Behave(const std::string& behaviour) {
    const auto log = (home.root() / "calls").string();
    // Each argument is written with a NUL after it, and ${KIRO_API_KEY-<unset>} prints "<unset>"
    // only when the variable is absent. A key that is set but empty records as an empty string.
    writeScript(script,
                "#!/bin/sh\n"
                "log='" +
                    log +
                    "'\n"
                    "mkdir -p \"$log\"\n"
                    "n=$(ls \"$log\" | wc -l)\n"
                    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$log/$n.args\"\n"
                    "printf '%s' \"${KIRO_API_KEY-<unset>}\" > \"$log/$n.key\"\n" +
                    behaviour + "\n");
  }

  // Each run names its two files after the number of files already there: 0, 2, 4...
  std::vector<Call> Calls() const {
    // Reading stops at the first numbered .args file that is missing, so runs come back in the
    // order they happened.
    std::vector<Call> calls;
    for (;;) {
      auto stem = home.root() / "calls" / std::to_string(calls.size() * 2);
      if (!fs::exists(stem.string() + ".args")) break;
      Call call;
      auto raw = readFile(stem.string() + ".args");
      std::size_t start = 0;
      // Every argument ends in a NUL, so nothing trails the last one: "chat\0--\0hi\0" gives three
      // arguments, and a run with no arguments gives an empty list.
      for (std::size_t end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1) {
        call.args.push_back(raw.substr(start, end - start));
      }
      call.key = readFile(stem.string() + ".key");
      calls.push_back(std::move(call));
    }
    return calls;
  }

  zelvik::testing::TempHome home;
  fs::path script;
};

// All providers here use this, differing from the defaults only in a KillGrace of 200ms.
Settings quick() {
  Settings s;
  s.KillGrace = 200ms;
  return s;
}

ChatRequest conversation(const std::vector<std::pair<std::string, std::string>>& messages) {
  ChatRequest request;
  request.Model = "auto";
  // Each message gets the role and content, with an empty third field and empty extras.
  for (auto& [role, content] : messages) request.Messages.push_back({role, content, "", {}});
  return request;
}

struct Outcome {
  std::string text;
  Error err;
};

// A refusal to start comes back as the error with no text. Otherwise the answer must close within
// 60s as exactly one Done chunk, whose Delta and Err become the outcome.
Outcome ask(Provider& provider, const ChatRequest& request) {
  auto started = provider.Chat(Context::Background(), request);
  if (!started.ok()) return {"", started.error()};
  auto answer = ReadAnswer(started.value(), true, 60s);
  EXPECT_FALSE(answer.timedOut);
  EXPECT_TRUE(answer.closed);
  EXPECT_EQ(answer.chunks.size(), 1u);
  if (answer.chunks.empty()) return {};
  EXPECT_TRUE(answer.chunks[0].Done);
  return {answer.chunks[0].Delta, answer.chunks[0].Err};
}

// True once `pid` no longer runs (gone, or a zombie waiting for its reaper).
bool processGone(int pid) {
  // Polls up to 200 times at 50ms, about ten seconds, before deciding the process is still alive.
  for (int i = 0; i < 200; ++i) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    // The state letter follows ") " after the command name, and rfind finds the last ')' even if
    // the name contains one. A zombie has already exited and is waiting only to be reaped.
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(KiroText, FormattingSequencesDurationsAndErrorTexts) {
  // Codes 0, 1, 2, 3, 4, 7 and 8 are removed. Colour 31, blink 5 and an unfinished trailing
  // "\x1b[" are kept as they are.
  EXPECT_EQ(stripFormatting("\x1b[1mBold\x1b[0m \x1b[2md\x1b[3mi\x1b[4mu\x1b[7mr\x1b[8mh \x1b[31mred\x1b[5mblink\x1b["),
            "Bold diurh \x1b[31mred\x1b[5mblink\x1b[");
  EXPECT_EQ(formatDuration(240s), "4m0s");
  EXPECT_EQ(formatDuration(20s), "20s");
  EXPECT_EQ(formatDuration(1500ms), "1.5s");
  EXPECT_EQ(formatDuration(300ms), "300ms");
  EXPECT_EQ(formatDuration(3661s), "1h1m1s");

  RunResult run;
  // The text is trimmed to 600 e's first, then cut to the first 500 followed by "...".
  run.err = "  " + std::string(600, 'e') + "\n";
  EXPECT_EQ(cmdErrText(run), std::string(500, 'e') + "...");
  // When stderr holds only whitespace, the run error's own message is used instead.
  run.err = " \n";
  run.runErr = Error::New("exit status 3");
  EXPECT_EQ(cmdErrText(run), "exit status 3");
}

TEST(KiroPrompt, SystemInstructionsFrameTheLastUserText) {
  // Only the last non-blank user message counts, and it is trimmed.
  EXPECT_EQ(buildPrompt(conversation({{"user", "old"}, {"assistant", "a"}, {"user", " new "}})), "new");
  // Non-empty system messages are trimmed and joined by blank lines ahead of "User request:". The
  // blank user message after "q" and the tool message are ignored.
  EXPECT_EQ(
      buildPrompt(conversation(
          {{"system", " first "}, {"user", "q"}, {"system", ""}, {"system", "second"}, {"user", "  "}, {"tool", "t"}})),
      "System instructions:\nfirst\n\nsecond\n\nUser request:\nq");
  // With no user text at all, the prompt is empty even though system text exists.
  EXPECT_EQ(buildPrompt(conversation({{"system", "only"}})), "");
}

TEST(KiroDiscovery, OverrideThenInstallFolderThenSearchPath) {
  FakeKiro fake;
  fake.Behave("echo hi");
  auto& env = fake.home.env();
  auto emptyBin = fake.home.root() / "empty";
  fs::create_directories(emptyBin);
  // An empty folder as the search path proves that the KIRO_CLI_PATH override alone found the
  // script.
  env.Set("PATH", emptyBin.string());
  EXPECT_EQ(resolveCLIPath().value(), fake.script.string());

  // An override naming a folder or nothing does not count.
  env.Set("KIRO_CLI_PATH", emptyBin.string());
  auto missing = resolveCLIPath();
  EXPECT_TRUE(missing.error().Is(ErrorKind::NotFound));
  EXPECT_EQ(missing.error().Message(), "kiro-cli not found");
  EXPECT_EQ(ensureCLIInstalled().error().Message(),
            "kiro-cli not found in PATH; install it first (https://kiro.dev/docs/cli/installation/)");
  // Chat fails before running anything, with the same text ensureCLIInstalled gives.
  Provider provider("ksk_0123456789");
  EXPECT_EQ(provider.Chat(Context::Background(), conversation({{"user", "x"}})).error().Message(),
            ensureCLIInstalled().error().Message());

  auto installed = fake.home.root() / "Local" / "Kiro-Cli" / "kiro-cli.exe";
  writeScript(installed, "#!/bin/sh\n");
  // The override still names a folder and is skipped, so this finds the install folder. The spaces
  // around LOCALAPPDATA are trimmed.
  env.Set("LOCALAPPDATA", " " + (fake.home.root() / "Local").string() + " ");
  EXPECT_EQ(resolveCLIPath().value(), installed.string());
  env.Set("LOCALAPPDATA", std::nullopt);

  auto onPath = fake.home.root() / "path";
  writeScript(onPath / "kiro", "#!/bin/sh\n");
  env.Set("PATH", onPath.string());
  EXPECT_EQ(resolveCLIPath().value(), (onPath / "kiro").string());
  // When both kiro and kiro-cli are on the path, kiro-cli is chosen.
  writeScript(onPath / "kiro-cli", "#!/bin/sh\n");
  EXPECT_EQ(resolveCLIPath().value(), (onPath / "kiro-cli").string());
}

TEST(KiroChat, AnswerRunGetsTheKeyOnlyInItsEnvironmentAndThePromptAfterTheOptions) {
  FakeKiro fake;
  fake.Behave(R"(printf '\n\033[1mBold\033[0m and \033[31mred\033[0m\n\n')");
  // The spaces around the key are trimmed before it is passed to the child.
  Provider provider(" ksk_0123456789 ", quick());
  auto out = ask(provider, conversation({{"system", "be kind"}, {"user", "--help me"}}));
  ASSERT_TRUE(out.err.ok()) << out.err.Message();
  // Blank lines around the output and the bold and reset codes are dropped; the red code stays.
  EXPECT_EQ(out.text, "Bold and \x1b[31mred");

  auto calls = fake.Calls();
  ASSERT_EQ(calls.size(), 1u);
  // The "--" ends the options, so a prompt that starts with "--help" reaches the tool as text and
  // not as a flag.
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"chat", "--no-interactive", "--trust-all-tools", "--resume", "--",
                                                     "System instructions:\nbe kind\n\nUser request:\n--help me"}));
  EXPECT_EQ(calls[0].key, "ksk_0123456789");
  for (const auto& arg : calls[0].args) EXPECT_EQ(arg.find("ksk_"), std::string::npos) << "the key is not an argument";
}

TEST(KiroChat, MissingSessionToResumeIsRetriedOnceWithoutResume) {
  FakeKiro fake;
  // $4 is --resume only on the first run, which then fails as if there were no earlier session to
  // resume.
  fake.Behave(R"(if [ "$4" = "--resume" ]; then echo 'Error: no previous Session to RESUME' >&2; exit 1; fi
echo fresh answer)");
  Provider provider("ksk_0123456789", quick());
  auto out = ask(provider, conversation({{"user", "hello"}}));
  ASSERT_TRUE(out.err.ok()) << out.err.Message();
  EXPECT_EQ(out.text, "fresh answer");
  auto calls = fake.Calls();
  ASSERT_EQ(calls.size(), 2u);
  // The retry drops --resume and keeps everything else, and exactly one retry happens.
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"chat", "--no-interactive", "--trust-all-tools", "--", "hello"}));
}

TEST(KiroChat, FailuresArriveAsOneErrorChunk) {
  struct Case {
    std::string behaviour;
    std::string error;
  } cases[] = {
      {"echo 'partial output'; echo 'quota exceeded' >&2; exit 3", "kiro chat failed: quota exceeded"},
      {"exit 3", "kiro chat failed: exit status 3"},
      {"head -c 600 /dev/zero | tr '\\0' e >&2; exit 1", "kiro chat failed: " + std::string(500, 'e') + "..."},
      // A failure about resuming something else is not retried.
      {"echo 'cannot resume: disk full' >&2; exit 1", "kiro chat failed: cannot resume: disk full"},
  };
  for (const auto& c : cases) {
    FakeKiro fake;
    fake.Behave(c.behaviour);
    Provider provider("ksk_0123456789", quick());
    auto out = ask(provider, conversation({{"user", "hello"}}));
    EXPECT_EQ(out.err.Message(), c.error) << c.behaviour;
    EXPECT_EQ(out.text, "") << c.behaviour;
    EXPECT_EQ(fake.Calls().size(), 1u) << c.behaviour;
  }
}

TEST(KiroChat, HangingToolIsKilledAtTheLimit) {
  FakeKiro fake;
  auto pids = fake.home.root() / "pids";
  // The script records the pid of a background sleep and its own pid, then waits so that it never
  // ends by itself.
  fake.Behave("sleep 1000 & echo $! > '" + pids.string() + "'; echo $$ >> '" + pids.string() + "'; wait");
  auto settings = quick();
  settings.ChatLimit = 500ms;
  Provider provider("ksk_0123456789", settings);
  auto out = ask(provider, conversation({{"user", "hello"}}));
  EXPECT_EQ(out.err.Message(), "kiro chat failed: command timed out after 500ms");
  // The timeout is reported both as text naming the 500ms limit and as ErrorKind::Timeout.
  EXPECT_TRUE(out.err.Is(ErrorKind::Timeout));
  std::istringstream ids(readFile(pids));
  int count = 0;
  // Both the script and the sleep it started must be gone, and exactly two pids must have been
  // recorded.
  for (int pid; ids >> pid; ++count) EXPECT_TRUE(processGone(pid)) << "process " << pid << " still runs";
  EXPECT_EQ(count, 2);
}

TEST(KiroChat, FloodOfOutputIsCutAndRefused) {
  FakeKiro fake;
  // The script writes 10 MiB of 'a', which is over the 4194304-byte (4 MiB) limit; no partial text
  // is returned.
  fake.Behave("head -c 10485760 /dev/zero | tr '\\0' a");
  Provider provider("ksk_0123456789", quick());
  auto out = ask(provider, conversation({{"user", "hello"}}));
  EXPECT_EQ(out.err.Message(), "kiro chat failed: output larger than 4194304 bytes");
  EXPECT_EQ(out.text, "");
}

TEST(KiroChat, EmptyPromptEmptyAnswerAndMissingKey) {
  FakeKiro fake;
  fake.Behave("printf '\\033[0m  \\n'");
  Provider provider("ksk_0123456789", quick());
  // A prompt with no user text is answered with "(empty prompt)" without running the tool, as the
  // empty call log shows.
  auto out = ask(provider, conversation({{"system", "s"}, {"user", "  "}}));
  EXPECT_EQ(out.text, "(empty prompt)");
  EXPECT_TRUE(fake.Calls().empty());
  // Output made only of a reset code and spaces counts as an empty answer.
  EXPECT_EQ(ask(provider, conversation({{"user", "x"}})).text, "(empty response from Kiro)");

  // A key of only spaces is treated as missing, and Chat refuses to start.
  Provider keyless(" ", quick());
  EXPECT_EQ(keyless.Chat(Context::Background(), conversation({{"user", "x"}})).error().Message(),
            "KIRO API key is not set");
}

TEST(KiroModels, JSONThenPlainTextThenTheFallback) {
  struct Case {
    std::string behaviour;
    std::vector<std::pair<std::string, std::string>> models;  // ID, Name
  } cases[] = {
      {R"(echo '{"models":[{"id":" a ","displayName":"Model A"},{"model":"b"},"c",{"id":"a"},5,{"title":"no id"}]}')",
       {{"a", "Model A"}, {"b", "b"}, {"c", "c"}}},
      // The first command fails, the second prints a table.
      {R"(case "$1" in chat) exit 1;; esac
printf 'Model        Notes\n-----------  -----\n|claude-x| Claude X\nauto   router\n\nauto again\n')",
       {{"claude-x", "|claude-x| Claude X"}, {"auto", "auto   router"}}},
      // JSON with no models is no table either.
      {"echo '[]'", {{"auto", "Auto"}}},
      {"exit 1", {{"auto", "Auto"}}},
  };
  for (const auto& c : cases) {
    FakeKiro fake;
    fake.Behave(c.behaviour);
    Provider provider("ksk_0123456789", quick());
    auto models = provider.ListModels(Context::Background());
    ASSERT_TRUE(models.ok()) << models.error().Message();
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& m : models.value()) got.emplace_back(m.ID, m.Name);
    EXPECT_EQ(got, c.models) << c.behaviour;
  }
  FakeKiro fake;
  fake.Behave("exit 1");
  Provider provider("ksk_0123456789", quick());
  auto models = provider.ListModels(Context::Background());
  ASSERT_EQ(models.value().size(), 1u);
  EXPECT_EQ(models.value()[0].Description, "Kiro router (recommended)");
  auto calls = fake.Calls();
  // All three listing commands are tried in this order, and only when every one fails does the
  // fallback model appear.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"chat", "--list-models", "--format", "json"}));
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"models", "--format", "json"}));
  EXPECT_EQ(calls[2].args, (std::vector<std::string>{"models", "list", "--format", "json"}));
}

TEST(KiroKeys, HealthAndValidationRunWhoamiWithTheRightKey) {
  FakeKiro fake;
  fake.Behave(
      R"(if [ "$KIRO_API_KEY" = "ksk_goodgoodgood" ]; then echo '{"user":"me"}'; else echo 'bad key' >&2; exit 1; fi)");
  Provider provider("ksk_goodgoodgood", quick());
  EXPECT_TRUE(provider.CheckHealth(Context::Background()).ok());
  // The health check runs whoami with the stored key.
  EXPECT_EQ(fake.Calls().at(0).args, (std::vector<std::string>{"whoami", "--format", "json"}));

  EXPECT_EQ(provider.ValidateKey(Context::Background(), "sk-otherother").Message(), "kiro auth failed: bad key");
  // Validation runs with the candidate key, not the stored one, and does not replace it.
  EXPECT_EQ(fake.Calls().at(1).key, "sk-otherother");
  EXPECT_TRUE(provider.CheckHealth(Context::Background()).ok()) << "validation leaves the stored key";

  // SetKey replaces the key that later health checks use.
  provider.SetKey("ksk_wrongwrong");
  EXPECT_EQ(provider.CheckHealth(Context::Background()).Message(), "kiro health check failed: bad key");
  provider.SetKey("  ");
  EXPECT_EQ(provider.CheckHealth(Context::Background()).Message(), "KIRO API key is required");

  const std::string formatText = "expected key format: ksk_... or sk-...";
  auto calls = fake.Calls().size();
  // Keys must start with ksk_ or sk- and be long enough: this 11-character key is refused without
  // running the tool, while the 12-character one below reaches it.
  EXPECT_EQ(provider.ValidateKey(Context::Background(), "ksk_1234567").Message(), formatText);  // 11 characters
  EXPECT_EQ(provider.ValidateKey(Context::Background(), "abc_12345678").Message(), formatText);
  EXPECT_EQ(fake.Calls().size(), calls) << "a malformed key never reaches the tool";
  EXPECT_EQ(provider.ValidateKey(Context::Background(), "ksk_12345678").Message(), "kiro auth failed: bad key");
}

}  // namespace
}  // namespace zelvik::providers::kiro
