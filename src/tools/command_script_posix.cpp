// Command scripts on POSIX systems run in the user's shell when it is a POSIX shell
// (sh, bash, dash, zsh, ksh), else in /bin/sh.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/text.h"
#include "tools/command_script.h"

namespace zelvik::tools {
namespace {

std::string ShellProgram() {
  const char* shell = std::getenv("SHELL");
  if (shell != nullptr && shell[0] == '/') {
    std::string name = std::filesystem::path(shell).filename().string();
    for (const char* known : {"sh", "bash", "dash", "zsh", "ksh"}) {
      if (name == known && ::access(shell, X_OK) == 0) return shell;
    }
  }
  return "/bin/sh";
}

std::string TempDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && tmp[0] != '\0') return tmp;
  return "/tmp";
}

}  // namespace

Result<CommandScript> CommandScript::Create(std::string_view command) {
  std::string pattern = TempDirectory() + "/zelvik-cmd-XXXXXX.sh";
  // mkstemps creates the file exclusively and readable by us alone (0600).
  int fd = ::mkstemps(pattern.data(), 3);
  if (fd < 0) return Error::New("mktemp: " + text::ToLower(std::strerror(errno)));
  CommandScript script;
  script.path_ = pattern;
  // The shell holds the script open once it runs its first line, so the file goes at
  // once: a kill of ours (or of the shell) while the command runs leaves nothing behind.
  std::string body = "rm -f -- \"$0\" 2>/dev/null\n";
  body += command;
  // The marker goes on a line of its own even when the command's output did not end one.
  body += "\nprintf '\\n";
  body += kCwdMarker;
  body += "%s\\n' \"$(pwd)\"\n";
  std::size_t written = 0;
  while (written < body.size()) {
    ssize_t n = ::write(fd, body.data() + written, body.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int code = errno;
      ::close(fd);
      return Error::New("mktemp: " + text::ToLower(std::strerror(code)));
    }
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  script.argv_ = {ShellProgram(), script.path_};
  return script;
}

}  // namespace zelvik::tools
