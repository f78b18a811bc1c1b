// The command line run as a real process: texts, streams and exit statuses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/base64.h"
#include "core/json.h"
#include "platform/keyring.h"
#include "store/secrets/secrets.h"
#include "support/loopback_server.h"
#include "support/run_program.h"
#include "support/temp_home.h"

namespace zelvik::app {
namespace {

using zelvik::testing::RunZelvik;

// Keeps the program away from the user's real folders and keyring.
std::vector<std::pair<std::string, std::string>> isolatedEnv() {
  // The static initializer creates the temporary home once per test process, so every call reuses
  // the same folder. OfflineEnv builds the environment from it, with .config under it as the
  // config home.
  static std::string home = [] {
    char dir[] = "/tmp/zelvik-cli-homeXXXXXX";
    return std::string(mkdtemp(dir));
  }();
  return zelvik::testing::OfflineEnv(home, home + "/.config");
}

// Output that is not a terminal (a pipe here) gets no window-title sequence: `zelvik version
// | cat` is plain text.
TEST(CLI, VersionAndHelpArePlainTextInAPipe) {
  // Each of the three spellings must print the same banner: a version line, a non-empty commit
  // stamp and a built line. Because stdout is a pipe, the output must contain no escape byte.
  for (const char* arg : {"version", "-v", "--version"}) {
    auto r = RunZelvik({arg}, isolatedEnv());
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_TRUE(r.out.starts_with("zelvik version 0.9.42\ncommit  ")) << r.out;
    EXPECT_NE(r.out.find("\nbuilt   20"), std::string::npos);
    EXPECT_EQ(r.out.find("commit  \n"), std::string::npos) << "the commit must be stamped";
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no escape bytes in a pipe";
  }
  for (const char* arg : {"help", "-h", "--help"}) {
    auto r = RunZelvik({arg}, isolatedEnv());
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_TRUE(r.out.starts_with("Использование: zelvik [команда] [флаги]\n\nКоманды:\n"));
    const auto& body = r.out;
    // The help text is pinned at exactly 25 lines. Adding or removing any command or example line
    // changes this count.
    EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 25);
    EXPECT_NE(body.find("\n  doctor                     Диагностика подключения к провайдерам\n"), std::string::npos);
    EXPECT_NE(body.find("\n  zelvik chat --provider devin              # чат через Devin API\n"), std::string::npos);
    EXPECT_TRUE(body.ends_with("  zelvik version\n"));
  }
}

TEST(CLI, UnknownCommand) {
  auto r = RunZelvik({"frobnicate", "x"}, isolatedEnv());
  EXPECT_EQ(r.exitCode, 1);
  // An unknown command exits with 1 and writes the error plus the hint to run --help on stderr.
  // stdout stays empty.
  EXPECT_EQ(r.err, "неизвестная команда: frobnicate\nЗапустите 'zelvik --help' для справки.\n");
  EXPECT_EQ(r.out, "");
  // Command words are case-sensitive.
  EXPECT_EQ(RunZelvik({"Version"}, isolatedEnv()).exitCode, 1);
}

// Flag parse errors exit with 2, while -h and --help exit with 0. In every case the chat usage,
// including the -model and -provider descriptions, goes to stderr.
TEST(CLI, ChatFlagErrorsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string errStart;
  } cases[] = {
      {{"chat", "--bogus"}, 2, "flag provided but not defined: -bogus\nUsage of chat:\n"},
      {{"chat", "-provider"}, 2, "flag needs an argument: -provider\nUsage of chat:\n"},
      {{"chat", "--model"}, 2, "flag needs an argument: -model\nUsage of chat:\n"},
      {{"chat", "-h"}, 0, "Usage of chat:\n"},
      {{"chat", "--help"}, 0, "Usage of chat:\n"},
  };
  for (const auto& c : cases) {
    auto r = RunZelvik(c.args, isolatedEnv());
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1];
    // Only the start of stderr is pinned per case. The flag descriptions checked below must appear
    // whatever the case.
    EXPECT_TRUE(r.err.starts_with(c.errStart)) << r.err;
    EXPECT_NE(r.err.find("  -model string\n    \tModel ID to use for this chat\n"), std::string::npos);
    EXPECT_NE(
        r.err.find("  -provider string\n    \tProvider ID (e.g. cerebras, devin, dust, kiro, nvidia, omniroute)\n"),
        std::string::npos);
  }
}

TEST(CLI, ChatWithAnUnknownProviderNamesTheRegisteredOnes) {
  // A misspelled provider ID exits with 2 and writes nothing to stdout. The registered IDs are
  // listed on stderr, hidden ones such as mock, devin and groq included.
  auto r = RunZelvik({"chat", "--provider", "nvidai", "--model", "x"}, isolatedEnv());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(r.err.starts_with("неизвестный провайдер: nvidai\nДоступные провайдеры: ")) << r.err;
  for (const char* id : {"mock", "nvidia", "groq", "omniroute", "kiro", "devin", "dust"}) {
    EXPECT_NE(r.err.find(id), std::string::npos) << id;
  }
  EXPECT_TRUE(r.err.ends_with("\n"));
}

TEST(CLI, DustUsageTexts) {
  // The bare command and an unknown subcommand both exit with 1 and print the usage line on
  // stderr. For an unknown subcommand, the unknown word is named first.
  auto bare = RunZelvik({"dust"}, isolatedEnv());
  EXPECT_EQ(bare.exitCode, 1);
  EXPECT_EQ(bare.err, "Usage: zelvik dust <login|logout|status>\n");
  auto unknown = RunZelvik({"dust", "dance"}, isolatedEnv());
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_EQ(unknown.err, "Unknown dust subcommand: dance\nUsage: zelvik dust <login|logout|status>\n");
}

// The Dust commands run the program's own sign-in: no Dust tool and no npm is involved, the
// tokens go to the vault and `status` reads them back in the next run.
TEST(CLI, DustCommandsUseTheProgramsOwnSignIn) {
  zelvik::testing::TempHome home;
  auto bin = home.root() / "bin";
  std::filesystem::create_directories(bin);
  // The browser is a stand-in that notes the link; npx and dust would note that they ran.
  for (const char* tool : {"xdg-open", "npx", "npm", "dust"}) {
    std::ofstream(bin / tool) << "#!/bin/sh\necho \"$0 $*\" >> " << (home.root() / "ran").string() << "\n";
    chmod((bin / tool).c_str(), 0755);
  }
  // Builds a token of three dot-separated segments. The middle segment is the base64 of a JSON
  // payload whose expiry is one hour from now. Trailing '=' padding is stripped from that segment.
  const std::string access = [] {
    auto exp = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()) +
               std::chrono::hours(1);
    std::string payload = Base64Encode(json::Dump(Json{{"exp", exp.count()}, {"sub", "cli"}}));
    while (payload.back() == '=') payload.pop_back();
    return "eyJhbGciOiJub25lIn0." + payload + ".c2ln";
  }();
  zelvik::testing::LoopbackServer server;
  // The device-authorization reply gives a device code, the user code and verification link that
  // login prints, and an interval of 1. The short interval lets polling finish quickly.
  server.Post("/user_management/authorize/device", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"device_code":"d","user_code":"CLI-CODE","verification_uri":"https://auth.example/d",)"
                    R"("expires_in":300,"interval":1})",
                    "application/json");
  });
  // Answers the first authenticate request with the access token built above and a refresh token,
  // so login completes on the first poll.
  server.Post("/user_management/authenticate", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(json::Dump(Json{{"access_token", access}, {"refresh_token", "r"}}), "application/json");
  });
  // Supplies the email and a single workspace. The later status run prints both.
  server.Get("/api/v1/me", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"user":{"email":"cli@example.com","workspaces":[{"sId":"ws-1","name":"Only"}]}})",
                    "application/json");
  });
  auto env = zelvik::testing::OfflineEnv(home.root().string(), home.configHome().string());
  for (auto& [name, value] : env) {
    if (name == "PATH") value = bin.string() + ":/usr/bin:/bin";
  }
  // All three service base URLs point at the same loopback server, so every sign-in and profile
  // request lands on the handlers above.
  for (const char* name : {"ZELVIK_WORKOS_URL", "ZELVIK_DUST_URL", "ZELVIK_DUST_EU_URL"}) {
    env.emplace_back(name, server.URL());
  }

  // Before login, status still exits with 0 and only prints the hint to log in.
  auto before = RunZelvik({"dust", "status"}, env);
  EXPECT_EQ(before.exitCode, 0);
  EXPECT_EQ(before.out, "Not logged in to Dust. Run: zelvik dust login\n");

  auto login = RunZelvik({"dust", "login"}, env);
  EXPECT_EQ(login.exitCode, 0) << login.err;
  EXPECT_EQ(login.out,
            "Если браузер не открылся, перейдите по ссылке:\n  https://auth.example/d\nКод подтверждения: CLI-CODE\n"
            "Ожидаем подтверждения...\n✓ Logged in to Dust. You can now use: zelvik chat --provider dust\n");

  // A fresh process reads the tokens back from storage, so login must have persisted them rather
  // than only held them in memory.
  auto after = RunZelvik({"dust", "status"}, env);
  EXPECT_EQ(after.exitCode, 0);
  EXPECT_EQ(after.out,
            "✓ Logged in to Dust\n  User:      cli@example.com\n  Workspace: ws-1\n  Region:    us-central1\n");

  // Not a terminal: nothing is deleted without --yes.
  auto refused = RunZelvik({"dust", "logout"}, env);
  // Without a terminal and without --yes, logout exits with 1 and deletes nothing. The status
  // check after it still reports a login.
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "dust logout failed: nothing asked without a terminal; run: zelvik dust logout --yes\n");
  EXPECT_EQ(RunZelvik({"dust", "status"}, env).out.rfind("✓ Logged in to Dust\n", 0), 0u);
  auto logout = RunZelvik({"dust", "logout", "--yes"}, env);
  EXPECT_EQ(logout.exitCode, 0);
  EXPECT_EQ(logout.out, "✓ Logged out from Dust.\n");
  EXPECT_EQ(RunZelvik({"dust", "status"}, env).out, "Not logged in to Dust. Run: zelvik dust login\n");

  std::ifstream ran(home.root() / "ran");
  std::string line, tools;
  while (std::getline(ran, line)) tools += line + "\n";
  EXPECT_EQ(tools, (bin / "xdg-open").string() + " https://auth.example/d\n") << "only the browser was started";
}

// A hidden beta service with a stored key is in use: the doctor checks it.
TEST(CLI, DoctorProbesAHiddenServiceWhoseKeyIsStored) {
  zelvik::testing::TempHome home;
  // The key is stored while NoCredentialStore is installed, and ASSERT_FALSE means Set returned no
  // error. The override is cleared before the child process runs.
  store::secrets::SetCredentialStore(std::make_shared<platform::NoCredentialStore>());
  ASSERT_FALSE(store::secrets::Set("devin", "apk_user_doctor"));
  store::secrets::SetCredentialStore(nullptr);
  zelvik::testing::LoopbackServer devin;
  devin.Get("/v1/sessions", [](const httplib::Request& req, httplib::Response& res) {
    // The fake Devin service answers 200 only when the stored key arrives as a Bearer token. An
    // [OK] row therefore proves the doctor used that key.
    res.status = req.get_header_value("Authorization") == "Bearer apk_user_doctor" ? 200 : 401;
    res.set_content(R"({"sessions":[]})", "application/json");
  });
  auto env = zelvik::testing::OfflineEnv(home.root().string(), home.configHome().string());
  for (auto& [name, value] : env) {
    if (name == "ZELVIK_DEVIN_URL") value = devin.URL();
  }
  auto r = RunZelvik({"doctor"}, env);
  EXPECT_EQ(r.exitCode, 0);
  // The name column is padded, so the row prefix includes trailing spaces. Only the status and
  // name part is pinned, because the latency varies.
  EXPECT_NE(r.out.find("  [OK]  Devin                         "), std::string::npos) << r.out;
  // Those without a stored key stay out.
  EXPECT_EQ(r.out.find("Groq"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Cerebras"), std::string::npos) << r.out;
}

TEST(CLI, DoctorProbesTheVisibleBuiltInProviders) {
  zelvik::testing::LoopbackServer server;
  // Returns a one-model list, so NVIDIA is the only provider that probes successfully in this
  // environment.
  server.Get("/nv/v1/models", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"object":"list","data":[{"id":"meta/llama-3.1-8b-instruct","object":"model"}]})",
                    "application/json");
  });
  auto env = isolatedEnv();
  for (auto& [name, value] : env) {
    if (name == "ZELVIK_NVIDIA_URL") value = server.URL() + "/nv/v1";
  }
  auto r = RunZelvik({"doctor"}, env);
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_TRUE(r.out.starts_with("zelvik doctor 0.9.42\nПроверяю провайдеров… (до 10 с на каждый)\n\n")) << r.out;
  // Hidden beta providers (mock, cerebras, devin, groq) are not probed; the rest in registry order.
  auto cliproxy = r.out.find("  [!!]  CLIProxy / Antigravity");
  auto agentrouter = r.out.find("  [!!]  AgentRouter                   ");
  auto nvidia = r.out.find("  [OK]  NVIDIA NIM                    ");
  auto kiro = r.out.find("  [!!]  Kiro CLI                      kiro-cli not found in PATH; install it first");
  // OmniRoute's label includes the address it is configured with in the offline environment.
  auto omniroute = r.out.find("  [!!]  OmniRoute (http://127.0.0.1:1)  ");
  auto youcom = r.out.find("  [!!]  You.com Search                no API key set\n");
  for (auto at : {cliproxy, agentrouter, nvidia, kiro, omniroute, youcom}) EXPECT_NE(at, std::string::npos) << r.out;
  EXPECT_LT(cliproxy, agentrouter);
  EXPECT_LT(agentrouter, nvidia);
  EXPECT_LT(nvidia, kiro);
  EXPECT_LT(kiro, omniroute);
  EXPECT_LT(omniroute, youcom);
  EXPECT_EQ(r.out.find("Mock"), std::string::npos);
  EXPECT_EQ(r.out.find("Groq"), std::string::npos);
  EXPECT_EQ(r.out.find("Devin"), std::string::npos);
  // One reachable provider, NVIDIA, and five unreachable ones: CLIProxy, AgentRouter, Kiro,
  // OmniRoute and You.com.
  EXPECT_TRUE(r.out.ends_with("\nИтог: 1 доступно / 5 недоступно.\n")) << r.out;
}

TEST(CLI, DoctorPrintsServiceErrorsWithoutTheirControls) {
  // A hostile service answers the probe with an error that would write the clipboard,
  // retitle the window and switch colours through a C1 introducer.
  zelvik::testing::LoopbackServer server;
  server.Get("/nv/v1/models", [](const httplib::Request&, httplib::Response& res) {
    // Answers with 500 and an error message that embeds two OSC sequences ended by BEL, a C1
    // control byte U+009B, a newline and a trailing NUL.
    res.status = 500;
    res.set_content(
        R"({"error":{"message":"\u001b]52;c;cHduZWQ=\u0007bad\u001b]0;title\u0007 gateway\u009b31m red\nnext\u0000"}})",
        "application/json");
  });
  auto env = isolatedEnv();
  for (auto& [name, value] : env) {
    if (name == "ZELVIK_NVIDIA_URL") value = server.URL() + "/nv/v1";
  }
  auto r = RunZelvik({"doctor"}, env);
  EXPECT_EQ(r.exitCode, 0);
  // Not a terminal: not even the window title is written.
  const std::string& printed = r.out;
  EXPECT_EQ(printed.find('\x1b'), std::string::npos) << printed;
  // The UTF-8 encoding of U+009B must be removed as well as the ESC byte.
  EXPECT_EQ(printed.find("\xc2\x9b"), std::string::npos) << printed;
  EXPECT_EQ(printed.find('\0'), std::string::npos) << printed;
  const auto line = printed.find("  [!!]  NVIDIA NIM");
  ASSERT_NE(line, std::string::npos) << printed;
  // The row is cut at its first newline, so the check below sees only NVIDIA's line.
  const std::string nvidia = printed.substr(line, printed.find('\n', line) - line);
  // Tracing the message: both OSC sequences are dropped whole, payloads included. The C1 byte is
  // dropped, but the "31m" after it stays as plain text. The newline becomes a space and the NUL
  // vanishes, which leaves "bad gateway31m red next".
  EXPECT_NE(nvidia.find("bad gateway31m red next"), std::string::npos) << nvidia;
}

}  // namespace
}  // namespace zelvik::app
