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
#include "providers/kiro/transcript.h"
#include "support/chunk_reader.h"
#include "support/temp_home.h"

namespace zelvik::providers::kiro {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using providers::testing::ReadAnswer;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void writeScript(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << body;
  ::chmod(path.c_str(), 0755);
}

// `kiro-cli chat --help` as the tool prints it: --model is there, and nothing is said of
// reading the prompt on standard input.
const std::string kHelp = R"(AI assistant in your terminal

Usage: kiro-cli chat [OPTIONS] [INPUT]

Arguments:
  [INPUT]  The first question to ask

Options:
      --resume                    Resumes the previous conversation from this directory
      --agent <AGENT>             Context profile to use
      --model <MODEL>             Current model to use
  -a, --trust-all-tools           Allows the model to use any tool to run commands without asking for confirmation
      --trust-tools <TOOL_NAMES>  Trust only this set of tools
      --no-interactive            Whether the command should run without expecting user input
      --list-models               List available models
  -v, --verbose...                Increase logging verbosity
  -h, --help                      Print help
)";

// A version whose help says it reads the prompt from standard input.
const std::string kHelpWithStdin = R"(Usage: kiro-cli chat [OPTIONS] [INPUT]

Arguments:
  [INPUT]  The first question to ask; read from stdin when not given

Options:
      --resume          Resumes the previous conversation from this directory
      --model <MODEL>   Current model to use
  -a, --trust-all-tools
      --no-interactive
)";

// An older version without --model.
const std::string kHelpWithoutModel = R"(Usage: kiro-cli chat [OPTIONS] [INPUT]

Options:
      --resume          Resumes the previous conversation from this directory
      --list-models     List available models
  -a, --trust-all-tools
      --no-interactive
)";

// What an answer run prints to standard output: the answer with the tool's own transcript
// of a tool step and the credits line around it, some of it coloured.
const std::string kTranscript =
    "I'll read the file first.\n"
    "\033[38;5;141m🛠️  Using tool: fs_read\033[0m (trusted)\n"
    " ⋮ \n"
    " ● Reading file: /tmp/README.md, all lines\n"
    " \033[32m✓\033[0m Successfully read 1832 bytes from /tmp/README.md\n"
    " ⋮ \n"
    " ● Completed in 0.1s\n"
    "\n"
    "The README describes \033[1ma terminal client\033[0m.\n"
    "\n"
    " ▸ Credits: 0.13 • Time: 6s\n"
    "\n";

// One run of the fake tool as it recorded itself.
struct Call {
  std::vector<std::string> args;
  std::string key;    // KIRO_API_KEY as the child saw it, "<unset>" when absent
  std::string input;  // what it read on standard input
};

class FakeKiro {
 public:
  FakeKiro() {
    script = home.root() / "bin" / "kiro-cli";
    home.env().Set("KIRO_CLI_PATH", script.string());
    home.env().Set("LOCALAPPDATA", std::nullopt);
    home.env().Set("KIRO_API_KEY", std::nullopt);
  }

  // `behaviour` runs after the call is recorded, with the arguments in "$@" and the folder
  // of the call's record in $d; `chat --help` prints `help` (without one, `behaviour`
  // answers it too).
  void Behave(const std::string& behaviour, const std::optional<std::string>& help = kHelp) {
    const auto log = (home.root() / "calls").string();
    std::string helpHandler;
    if (help) {
      const auto helpFile = home.root() / "help.txt";
      std::ofstream(helpFile, std::ios::binary) << *help;
      helpHandler = "if [ \"$1\" = chat ] && [ \"$2\" = --help ]; then cat '" + helpFile.string() + "'; exit 0; fi\n";
    }
    writeScript(script,
                "#!/bin/sh\n"
                "log='" +
                    log +
                    "'\n"
                    "mkdir -p \"$log\"\n"
                    "d=\"$log/$(ls \"$log\" | wc -l)\"\n"
                    "mkdir \"$d\"\n"
                    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$d/args\"\n"
                    "printf '%s' \"${KIRO_API_KEY-<unset>}\" > \"$d/key\"\n"
                    "cat > \"$d/stdin\"\n" +
                    helpHandler + behaviour + "\n");
  }

  // Behaves by printing `output` as it is.
  void Print(const std::string& output) {
    const auto file = home.root() / "output.txt";
    std::ofstream(file, std::ios::binary) << output;
    Behave("cat '" + file.string() + "'");
  }

  // Every run, `chat --help` included, in order.
  std::vector<Call> Calls() const {
    std::vector<Call> calls;
    for (;;) {
      auto dir = home.root() / "calls" / std::to_string(calls.size());
      if (!fs::exists(dir / "args")) break;
      Call call;
      auto raw = readFile(dir / "args");
      std::size_t start = 0;
      for (std::size_t end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1) {
        call.args.push_back(raw.substr(start, end - start));
      }
      call.key = readFile(dir / "key");
      call.input = readFile(dir / "stdin");
      calls.push_back(std::move(call));
    }
    return calls;
  }

  // The runs other than `chat --help`.
  std::vector<Call> Runs() const {
    std::vector<Call> runs;
    for (auto& call : Calls()) {
      if (call.args != std::vector<std::string>{"chat", "--help"}) runs.push_back(std::move(call));
    }
    return runs;
  }

  zelvik::testing::TempHome home;
  fs::path script;
};

std::vector<std::string> answerArgs(std::vector<std::string> options, const std::string& prompt) {
  std::vector<std::string> args = {"chat", "--no-interactive", "--trust-all-tools"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("--");
  args.push_back(prompt);
  return args;
}

std::string here() { return fs::current_path().string(); }

Settings quick() {
  Settings s;
  s.KillGrace = 200ms;
  return s;
}

ChatRequest conversation(const std::vector<std::pair<std::string, std::string>>& messages,
                         const std::string& model = "auto") {
  ChatRequest request;
  request.Model = model;
  for (auto& [role, content] : messages) request.Messages.push_back({role, content, "", {}});
  return request;
}

struct Outcome {
  std::string text;
  Error err;
};

Outcome ask(Provider& provider, const ChatRequest& request) {
  auto started = provider.Chat(Context::Background(), request);
  if (!started.ok()) return {"", started.err};
  auto answer = ReadAnswer(started.value, true, 60s);
  EXPECT_FALSE(answer.timedOut);
  EXPECT_TRUE(answer.closed);
  EXPECT_EQ(answer.chunks.size(), 1u);
  if (answer.chunks.empty()) return {};
  EXPECT_TRUE(answer.chunks[0].Done);
  return {answer.chunks[0].Delta, answer.chunks[0].Err};
}

// True once `pid` no longer runs (gone, or a zombie waiting for its reaper).
bool processGone(int pid) {
  for (int i = 0; i < 200; ++i) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(KiroText, FormattingSequencesDurationsAndErrorTexts) {
  EXPECT_EQ(stripFormatting("\x1b[1mBold\x1b[0m \x1b[2md\x1b[3mi\x1b[4mu\x1b[7mr\x1b[8mh \x1b[31mred\x1b[5mblink\x1b["),
            "Bold diurh \x1b[31mred\x1b[5mblink\x1b[");
  EXPECT_EQ(formatDuration(240s), "4m0s");
  EXPECT_EQ(formatDuration(20s), "20s");
  EXPECT_EQ(formatDuration(1500ms), "1.5s");
  EXPECT_EQ(formatDuration(300ms), "300ms");
  EXPECT_EQ(formatDuration(3661s), "1h1m1s");

  RunResult run;
  run.err = "  " + std::string(600, 'e') + "\n";
  EXPECT_EQ(cmdErrText(run), std::string(500, 'e') + "...");
  run.err = " \n";
  run.runErr = Error::New("exit status 3");
  EXPECT_EQ(cmdErrText(run), "exit status 3");
}

TEST(KiroPrompt, SystemInstructionsFrameTheLastUserText) {
  EXPECT_EQ(buildPrompt(conversation({{"user", "old"}, {"assistant", "a"}, {"user", " new "}})), "new");
  EXPECT_EQ(
      buildPrompt(conversation(
          {{"system", " first "}, {"user", "q"}, {"system", ""}, {"system", "second"}, {"user", "  "}, {"tool", "t"}})),
      "System instructions:\nfirst\n\nsecond\n\nUser request:\nq");
  EXPECT_EQ(buildPrompt(conversation({{"system", "only"}})), "");
}

TEST(KiroDiscovery, OverrideThenInstallFolderThenSearchPath) {
  FakeKiro fake;
  fake.Behave("echo hi");
  auto& env = fake.home.env();
  auto emptyBin = fake.home.root() / "empty";
  fs::create_directories(emptyBin);
  env.Set("PATH", emptyBin.string());
  EXPECT_EQ(resolveCLIPath().value, fake.script.string());

  // An override naming a folder or nothing does not count.
  env.Set("KIRO_CLI_PATH", emptyBin.string());
  auto missing = resolveCLIPath();
  EXPECT_TRUE(missing.err.Is(ErrorKind::NotFound));
  EXPECT_EQ(missing.err.Message(), "kiro-cli not found");
  EXPECT_EQ(ensureCLIInstalled().err.Message(),
            "kiro-cli not found in PATH; install it first (https://kiro.dev/docs/cli/installation/)");
  Provider provider("ksk_0123456789");
  EXPECT_EQ(provider.Chat(Context::Background(), conversation({{"user", "x"}})).err.Message(),
            ensureCLIInstalled().err.Message());

  auto installed = fake.home.root() / "Local" / "Kiro-Cli" / "kiro-cli.exe";
  writeScript(installed, "#!/bin/sh\n");
  env.Set("LOCALAPPDATA", " " + (fake.home.root() / "Local").string() + " ");
  EXPECT_EQ(resolveCLIPath().value, installed.string());
  env.Set("LOCALAPPDATA", std::nullopt);

  auto onPath = fake.home.root() / "path";
  writeScript(onPath / "kiro", "#!/bin/sh\n");
  env.Set("PATH", onPath.string());
  EXPECT_EQ(resolveCLIPath().value, (onPath / "kiro").string());
  writeScript(onPath / "kiro-cli", "#!/bin/sh\n");
  EXPECT_EQ(resolveCLIPath().value, (onPath / "kiro-cli").string());
}

TEST(KiroTranscript, ToolStepsAndCreditsAreNoPartOfTheAnswer) {
  struct Case {
    std::string output, answer;
  } cases[] = {
      {kTranscript, "I'll read the file first.\n\nThe README describes \033[1ma terminal client\033[0m."},
      // The answer's own marks, blank lines and indentation are left alone.
      {"Checklist:\n✓ tests pass\n● one\n\n\ndef f():\n    pass\n",
       "Checklist:\n✓ tests pass\n● one\n\n\ndef f():\n    pass"},
      // A failed step with its indented error lines, then the answer.
      {"🛠  Using tool: execute_bash\n ● Running: make\n ● Execution failed after 0.2s:\n   make: *** No rule\n"
       "\nIt failed: no makefile.\n ▸ Time: 2s\n",
       "It failed: no makefile."},
      // Two steps in a row, and the answer after them on the next line.
      {"🛠️  Using tool: fs_read\n ● Completed in 0.0s\n🛠️  Using tool: fs_write\n ✓ Successfully wrote\n"
       " ● Completed in 0.1s\nDone.\r\n",
       "Done."},
      {" ▸ Credits: 0.01 • Time: 1s\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(answerFromTranscript(c.output), c.answer) << c.output;
}

TEST(KiroHelp, FeaturesAreReadFromTheHelp) {
  auto current = chatFeaturesFromHelp(kHelp);
  EXPECT_TRUE(current.model);
  EXPECT_FALSE(current.promptOnStdin);
  auto withStdin = chatFeaturesFromHelp(kHelpWithStdin);
  EXPECT_TRUE(withStdin.model && withStdin.promptOnStdin);
  auto older = chatFeaturesFromHelp(kHelpWithoutModel + "      --models-dir <DIR>\n");
  EXPECT_FALSE(older.model) << "--list-models and --models-dir are not --model";
  EXPECT_FALSE(older.promptOnStdin);
  EXPECT_TRUE(chatFeaturesFromHelp("  -m, --model=<MODEL>").model);
}

TEST(KiroChat, ChosenModelKeyInTheEnvironmentAndNoTranscriptNoise) {
  FakeKiro fake;
  fake.Print(kTranscript);
  Provider provider(" ksk_0123456789 ", quick());
  auto out = ask(provider, conversation({{"system", "be kind"}, {"user", "--help me"}}, "claude-sonnet-4"));
  ASSERT_TRUE(out.err.ok()) << out.err.Message();
  EXPECT_EQ(out.text, "I'll read the file first.\n\nThe README describes a terminal client.");

  auto calls = fake.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"chat", "--help"})) << "the help is read first";
  EXPECT_EQ(calls[1].args,
            answerArgs({"--model", "claude-sonnet-4"}, "System instructions:\nbe kind\n\nUser request:\n--help me"))
      << "a new chat resumes nothing";
  EXPECT_EQ(calls[1].input, "");
  EXPECT_EQ(calls[1].key, "ksk_0123456789");
  for (const auto& call : calls) {
    for (const auto& arg : call.args) EXPECT_EQ(arg.find("ksk_"), std::string::npos) << "the key is not an argument";
  }
  // The help is read once per tool.
  ask(provider, conversation({{"user", "again"}}, "claude-sonnet-4"));
  EXPECT_EQ(fake.Calls().size(), 3u);
}

TEST(KiroChat, ResumesOnlyTheConversationThisChatBeganInThisFolder) {
  FakeKiro fake;
  fake.Behave("echo answer");
  Provider provider("ksk_0123456789", quick());
  EXPECT_EQ(provider.ConversationID(), "");
  ASSERT_TRUE(ask(provider, conversation({{"user", "one"}})).err.ok());
  EXPECT_EQ(provider.ConversationID(), here()) << "Kiro now holds this chat's conversation here";
  ASSERT_TRUE(ask(provider, conversation({{"user", "one"}, {"assistant", "answer"}, {"user", "two"}})).err.ok());
  // A new chat, even in the same folder, starts afresh.
  ASSERT_TRUE(ask(provider, conversation({{"user", "other"}})).err.ok());
  // A saved conversation of another folder is not resumed here.
  provider.SetConversationID("/somewhere/else");
  ASSERT_TRUE(ask(provider, conversation({{"user", "x"}, {"assistant", "y"}, {"user", "z"}})).err.ok());
  EXPECT_EQ(provider.ConversationID(), here());
  // A later run of the program resuming a conversation saved here goes on with it.
  Provider later("ksk_0123456789", quick());
  later.SetConversationID(here());
  ASSERT_TRUE(ask(later, conversation({{"user", "x"}, {"assistant", "y"}, {"user", "more"}})).err.ok());
  // What is no folder leaves nothing to resume.
  later.SetConversationID("relative/path");
  EXPECT_EQ(later.ConversationID(), "");

  auto runs = fake.Runs();
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0].args, answerArgs({"--model", "auto"}, "one"));
  EXPECT_EQ(runs[1].args, answerArgs({"--resume", "--model", "auto"}, "two"));
  EXPECT_EQ(runs[2].args, answerArgs({"--model", "auto"}, "other"));
  EXPECT_EQ(runs[3].args, answerArgs({"--model", "auto"}, "z"));
  EXPECT_EQ(runs[4].args, answerArgs({"--resume", "--model", "auto"}, "more"));
}

TEST(KiroChat, MissingSessionToResumeIsRetriedOnceWithoutResume) {
  FakeKiro fake;
  fake.Behave(R"(if [ "$4" = "--resume" ]; then echo 'Error: no previous Session to RESUME' >&2; exit 1; fi
echo fresh answer)");
  Provider provider("ksk_0123456789", quick());
  provider.SetConversationID(here());
  auto out = ask(provider, conversation({{"user", "hello"}, {"assistant", "hi"}, {"user", "again"}}));
  ASSERT_TRUE(out.err.ok()) << out.err.Message();
  EXPECT_EQ(out.text, "fresh answer");
  auto runs = fake.Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].args, answerArgs({"--resume", "--model", "auto"}, "again"));
  EXPECT_EQ(runs[1].args, answerArgs({"--model", "auto"}, "again"));
}

TEST(KiroChat, PromptOnStandardInputOnlyWhenTheHelpSaysSo) {
  const std::string longPrompt(200 * 1024, 'p');
  {
    FakeKiro fake;
    fake.Behave(R"(echo "read $(wc -c < "$d/stdin") bytes")", kHelpWithStdin);
    Provider provider("ksk_0123456789", quick());
    auto out = ask(provider, conversation({{"user", longPrompt}}, "claude-x"));
    ASSERT_TRUE(out.err.ok()) << out.err.Message();
    EXPECT_EQ(out.text, "read 204800 bytes");
    auto runs = fake.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args,
              (std::vector<std::string>{"chat", "--no-interactive", "--trust-all-tools", "--model", "claude-x"}))
        << "the prompt is not on the command line";
    EXPECT_EQ(runs[0].input, longPrompt);
  }
  {
    FakeKiro fake;
    fake.Behave("echo answer");
    Provider provider("ksk_0123456789", quick());
    auto out = ask(provider, conversation({{"user", longPrompt}}));
    EXPECT_EQ(out.err.Message(),
              "kiro chat failed: the prompt is 204800 bytes; this kiro-cli takes it only as a command-line argument, "
              "at most 131071 bytes");
    EXPECT_TRUE(out.err.Is(ErrorKind::InvalidInput));
    EXPECT_TRUE(fake.Runs().empty()) << "refused before running";
    // The longest prompt an argument can hold still goes.
    EXPECT_EQ(ask(provider, conversation({{"user", std::string(131071, 'p')}})).text, "answer");
  }
}

TEST(KiroChat, ModelTheToolCannotTakeIsRefusedNotIgnored) {
  FakeKiro fake;
  fake.Behave("echo answer", kHelpWithoutModel);
  Provider provider("ksk_0123456789", quick());
  auto out = ask(provider, conversation({{"user", "hello"}}, "claude-x"));
  EXPECT_EQ(out.err.Message(),
            "kiro chat failed: this kiro-cli takes no --model option, so the chosen model \"claude-x\" cannot be "
            "used; update kiro-cli or choose auto");
  EXPECT_TRUE(fake.Runs().empty());
  // "auto" is the tool's own choice: it runs without the option.
  EXPECT_EQ(ask(provider, conversation({{"user", "hello"}}, "auto")).text, "answer");
  ASSERT_EQ(fake.Runs().size(), 1u);
  EXPECT_EQ(fake.Runs()[0].args, answerArgs({}, "hello"));

  // A help that cannot be read offers nothing, and is asked again next time.
  FakeKiro broken;
  broken.Behave(R"(if [ "$2" = --help ]; then exit 2; fi; echo answer)", std::nullopt);
  Provider other("ksk_0123456789", quick());
  EXPECT_EQ(ask(other, conversation({{"user", "hello"}})).text, "answer");
  EXPECT_EQ(ask(other, conversation({{"user", "hello"}})).text, "answer");
  EXPECT_EQ(broken.Calls().size(), 4u);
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
    EXPECT_EQ(fake.Runs().size(), 1u) << c.behaviour;
  }
}

TEST(KiroChat, HangingToolIsKilledAtTheLimit) {
  FakeKiro fake;
  auto pids = fake.home.root() / "pids";
  fake.Behave("sleep 1000 & echo $! > '" + pids.string() + "'; echo $$ >> '" + pids.string() + "'; wait");
  auto settings = quick();
  settings.ChatLimit = 500ms;
  Provider provider("ksk_0123456789", settings);
  auto out = ask(provider, conversation({{"user", "hello"}}));
  EXPECT_EQ(out.err.Message(), "kiro chat failed: command timed out after 500ms");
  EXPECT_TRUE(out.err.Is(ErrorKind::Timeout));
  std::istringstream ids(readFile(pids));
  int count = 0;
  for (int pid; ids >> pid; ++count) EXPECT_TRUE(processGone(pid)) << "process " << pid << " still runs";
  EXPECT_EQ(count, 2);
}

TEST(KiroChat, FloodOfOutputIsCutAndRefused) {
  FakeKiro fake;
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
  auto out = ask(provider, conversation({{"system", "s"}, {"user", "  "}}));
  EXPECT_EQ(out.text, "(empty prompt)");
  EXPECT_TRUE(fake.Calls().empty());
  EXPECT_EQ(ask(provider, conversation({{"user", "x"}})).text, "(empty response from Kiro)");
  // The tool's transcript alone is no answer either.
  fake.Print(" ▸ Credits: 0.01 • Time: 1s\n");
  EXPECT_EQ(ask(provider, conversation({{"user", "y"}})).text, "(empty response from Kiro)");

  Provider keyless(" ", quick());
  EXPECT_EQ(keyless.Chat(Context::Background(), conversation({{"user", "x"}})).err.Message(),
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
    ASSERT_TRUE(models.ok()) << models.err.Message();
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& m : models.value) got.emplace_back(m.ID, m.Name);
    EXPECT_EQ(got, c.models) << c.behaviour;
  }
  FakeKiro fake;
  fake.Behave("exit 1");
  Provider provider("ksk_0123456789", quick());
  auto models = provider.ListModels(Context::Background());
  ASSERT_EQ(models.value.size(), 1u);
  EXPECT_EQ(models.value[0].Description, "Kiro router (recommended)");
  auto calls = fake.Calls();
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
  EXPECT_EQ(fake.Calls().at(0).args, (std::vector<std::string>{"whoami", "--format", "json"}));

  EXPECT_EQ(provider.ValidateKey(Context::Background(), "sk-otherother").Message(), "kiro auth failed: bad key");
  EXPECT_EQ(fake.Calls().at(1).key, "sk-otherother");
  EXPECT_TRUE(provider.CheckHealth(Context::Background()).ok()) << "validation leaves the stored key";

  provider.SetKey("ksk_wrongwrong");
  EXPECT_EQ(provider.CheckHealth(Context::Background()).Message(), "kiro health check failed: bad key");
  provider.SetKey("  ");
  EXPECT_EQ(provider.CheckHealth(Context::Background()).Message(), "KIRO API key is required");

  const std::string formatText = "expected key format: ksk_... or sk-...";
  auto calls = fake.Calls().size();
  EXPECT_EQ(provider.ValidateKey(Context::Background(), "ksk_1234567").Message(), formatText);  // 11 characters
  EXPECT_EQ(provider.ValidateKey(Context::Background(), "abc_12345678").Message(), formatText);
  EXPECT_EQ(fake.Calls().size(), calls) << "a malformed key never reaches the tool";
  EXPECT_EQ(provider.ValidateKey(Context::Background(), "ksk_12345678").Message(), "kiro auth failed: bad key");
}

}  // namespace
}  // namespace zelvik::providers::kiro
