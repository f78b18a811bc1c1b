// `zelvik chat --provider kiro` in tmux with a fake kiro-cli: the key typed on the key
// screen reaches the tool only through its environment, the chosen model goes with
// --model, an answer is shown and saved without the tool's transcript of its steps, the
// chat's second message resumes the Kiro conversation its first began, and a failing run
// shows its error in the chat without being saved as an answer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "store/sessions/history.h"
#include "support/temp_home.h"
#include "support/tmux.h"

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using zelvik::testing::TmuxSession;

constexpr const char* kKey = "ksk_e2e_0123456789";

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(KiroEndToEnd, KeyScreenModelPickerAnswerAndFailure) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  zelvik::testing::TempHome home;
  auto cli = home.root() / "bin" / "kiro-cli";
  auto argvLog = home.root() / "argv.log";
  std::filesystem::create_directories(cli.parent_path());
  std::ofstream(cli)
      << "#!/bin/sh\n"
         "printf '%s\\n' \"$*\" >> '" +
             argvLog.string() +
             "'\n"
             "[ \"$KIRO_API_KEY\" = '" +
             kKey +
             "' ] || { echo 'not signed in' >&2; exit 1; }\n"
             "case \"$1\" in\n"
             "  whoami) echo '{\"email\":\"me@example.com\"}' ;;\n"
             "  models) echo '[{\"id\":\"kiro-e2e\",\"displayName\":\"Kiro E2E\"}]' ;;\n"
             "  chat)\n"
             "    [ \"$2\" = --list-models ] && exit 1\n"
             "    if [ \"$2\" = --help ]; then\n"
             "      printf 'Usage: kiro-cli chat [OPTIONS] [INPUT]\\n\\nArguments:\\n"
             "  [INPUT]  The first question to ask\\n\\nOptions:\\n"
             "      --resume         Resumes the previous conversation from this directory\\n"
             "      --model <MODEL>  Current model to use\\n'\n"
             "      exit 0\n"
             "    fi\n"
             "    for last; do :; done\n"
             "    case \"$last\" in\n"
             "      *fail*) echo 'quota exceeded for today' >&2; exit 3 ;;\n"
             "      *) printf 'I checked the files.\\n\\360\\237\\233\\240\\357\\270\\217  Using tool: "
             "fs_read (trusted)\\n \\342\\213\\256 \\n \\342\\227\\217 Reading file: README.md, all lines\\n"
             " \\342\\234\\223 Successfully read 120 bytes from README.md\\n \\342\\227\\217 Completed in 0.1s\\n"
             "\\n\\033[1mKiro\\033[0m answers: all good\\n\\n \\342\\226\\270 Credits: 0.05 \\342\\200\\242 Time: "
             "2s\\n' ;;\n"
             "    esac ;;\n"
             "esac\n";
  ::chmod(cli.c_str(), 0755);

  std::vector<std::pair<std::string, std::string>> env = {
      {"HOME", home.root().string()},
      {"XDG_CONFIG_HOME", home.configHome().string()},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
      {"KIRO_CLI_PATH", cli.string()},
  };
  for (const char* name :
       {"ZELVIK_NPM_REGISTRY_URL", "ZELVIK_AGENTROUTER_URL", "ZELVIK_CEREBRAS_URL", "ZELVIK_GROQ_URL",
        "ZELVIK_NVIDIA_URL", "ZELVIK_OMNIROUTE_URL", "ZELVIK_DEVIN_URL", "ZELVIK_YOUCOM_URL"}) {
    env.emplace_back(name, "http://127.0.0.1:1");
  }
  TmuxSession tmux(std::string(ZELVIK_BINARY) + " chat --provider kiro --model kiro-e2e", 120, 40, env);
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor("API ключ — Kiro CLI", 15s, &screen)) << screen;
  tmux.Type(kKey);
  tmux.SendKeys({"Enter"});
  // The model was given on the command line: the saved key leads straight to the chat.
  ASSERT_TRUE(tmux.WaitFor("Start a chat", 15s, &screen)) << screen;
  EXPECT_EQ(screen.find("Выберите модель"), std::string::npos) << screen;

  tmux.Type("hello kiro");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("answers: all good", 20s, &screen)) << screen;
  ASSERT_TRUE(tmux.WaitFor("saved", 10s, &screen)) << screen;
  EXPECT_NE(screen.find("I checked the files."), std::string::npos) << screen;
  for (const char* noise : {"Using tool", "Successfully read", "Completed in", "Credits"}) {
    EXPECT_EQ(screen.find(noise), std::string::npos) << noise << "\n" << screen;
  }

  tmux.Type("now fail please");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("kiro chat failed: quota exceeded for today", 20s, &screen)) << screen;
  tmux.SendKeys({"C-c"});
  ASSERT_TRUE(tmux.WaitFor("EXIT=0", 10s, &screen)) << screen;

  // The key never was an argument; the prompt always came after "--"; the first message of
  // the chat resumed nothing, the second resumed the conversation the first began.
  auto argv = readAll(argvLog);
  EXPECT_EQ(argv.find(kKey), std::string::npos) << argv;
  auto first = argv.find("chat --no-interactive --trust-all-tools --model kiro-e2e -- ");
  auto second = argv.find("chat --no-interactive --trust-all-tools --resume --model kiro-e2e -- ");
  EXPECT_NE(first, std::string::npos) << argv;
  EXPECT_NE(second, std::string::npos) << argv;
  EXPECT_LT(first, second) << argv;
  EXPECT_NE(argv.find("\nUser request:\nhello kiro\n"), std::string::npos) << argv;

  // Only the answer that arrived was saved; the failed one left nothing behind.
  auto sessions = store::sessions::List();
  ASSERT_TRUE(sessions.ok()) << sessions.err.Message();
  ASSERT_EQ(sessions.value.size(), 1u);
  const auto& saved = sessions.value[0];
  EXPECT_EQ(saved.ProviderID, "kiro");
  ASSERT_EQ(saved.Messages.size(), 2u);
  EXPECT_EQ(saved.Messages[1].Content, "I checked the files.\n\nKiro answers: all good");
  // With the folder its Kiro conversation is in, for a resumed chat to go on with it.
  EXPECT_EQ(saved.ProviderState.at("dust_conversation_id"), std::filesystem::current_path().string());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.configHome())) {
    if (!entry.is_regular_file()) continue;
    auto content = readAll(entry.path());
    EXPECT_EQ(content.find("quota exceeded"), std::string::npos) << entry.path();
    EXPECT_EQ(content.find(kKey), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace zelvik
