#include "support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace zelvik::testing {

namespace {
// Binary mode returns the bytes exactly as written, with no newline translation.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env) {
  // mkstemp fills in the trailing XXXXXX in place, so these arrays must be writable and keep the
  // chosen names for the reads and unlinks at the end.
  char outPath[] = "/tmp/zelvik-test-outXXXXXX";
  char errPath[] = "/tmp/zelvik-test-errXXXXXX";
  int outFd = mkstemp(outPath);
  int errFd = mkstemp(errPath);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null, so a program that reads input sees end of file at once.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);

  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    // An entry is dropped when it starts with any override's name plus '='. With HOME overridden,
    // "HOME=/root" is dropped but "HOMEPATH=x" is kept.
    for (const auto& [k, v] : env) replaced |= entry.rfind(k + "=", 0) == 0;
    if (!replaced) envStrings.push_back(entry);
  }
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  envp.reserve(envStrings.size() + 1);
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // The copy gives posix_spawn the non-const char pointers it needs, into strings that outlive the
  // call.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  argp.reserve(args.size() + 1);
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  ProgramResult result;
  pid_t pid = 0;
  // argp[0] is used as a path, with no PATH lookup. If the spawn fails, exitCode stays -1.
  if (posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal reports 128 plus the signal number, as shells do: SIGKILL (9)
    // gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(outFd);
  close(errFd);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  unlink(outPath);
  unlink(errPath);
  return result;
}

ProgramResult RunZelvik(const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> argv{ZELVIK_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, env);
}

std::vector<std::pair<std::string, std::string>> OfflineEnv(const std::string& home, const std::string& configHome,
                                                            const std::string& bus) {
  // APPDATA, LOCALAPPDATA and KIRO_CLI_PATH are set to empty strings rather than removed, and PATH
  // is narrowed to /usr/bin:/bin.
  return {{"HOME", home},
          {"XDG_CONFIG_HOME", configHome},
          {"APPDATA", ""},
          {"LOCALAPPDATA", ""},
          {"DBUS_SESSION_BUS_ADDRESS", bus},
          {"ZELVIK_CEREBRAS_URL", "http://127.0.0.1:1/v1"},
          {"ZELVIK_GROQ_URL", "http://127.0.0.1:1/openai/v1"},
          {"ZELVIK_NVIDIA_URL", "http://127.0.0.1:1/v1"},
          {"ZELVIK_AGENTROUTER_URL", "http://127.0.0.1:1/v1"},
          {"ZELVIK_OMNIROUTE_URL", "http://127.0.0.1:1"},
          {"ZELVIK_DEVIN_URL", "http://127.0.0.1:1"},
          {"ZELVIK_YOUCOM_URL", "http://127.0.0.1:1"},
          {"ZELVIK_CLIPROXY_URL", "http://127.0.0.1:1"},
          {"ZELVIK_GITHUB_URL", "http://127.0.0.1:1"},
          {"ZELVIK_NPM_REGISTRY_URL", "http://127.0.0.1:1"},
          {"KIRO_CLI_PATH", ""},
          {"PATH", "/usr/bin:/bin"}};
}

}  // namespace zelvik::testing
