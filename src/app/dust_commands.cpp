/*
 * Runs the Dust console subcommands against a DustConsole's sign-in and input, writing results to
 * out and failures to err; the exit code is 0 on success and 1 otherwise. Login signs in, fetches
 * the account's workspaces, has the user pick one and saves its id, stopping at the first failure.
 * Logout asks for confirmation unless "--yes" is given, and status reports the stored sign-in.
 */
#include "app/dust_commands.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <optional>

#include "app/console_text.h"
#include "app/dust_tokens.h"
#include "core/text.h"
#include "ui/terminal/terminal.h"

namespace zelvik::app {

namespace dust = providers::dust;

namespace {

constexpr const char* kUsage = "Usage: zelvik dust <login|logout|status>\n";

// How long the status may take: a refresh of the token and one lookup of the account.
constexpr std::chrono::seconds kStatusLimit{15};

// One line of the console's input, trimmed; nothing at the end of the input.
std::optional<std::string> readAnswer(std::istream* in) {
  std::string line;
  // A null stream or end of input gives nullopt, which callers treat as no answer.
  if (!in || !std::getline(*in, line)) return std::nullopt;
  return std::string(text::TrimSpace(line));
}

// The workspace to keep: the only one, or the one whose number the user types.
Result<std::string> chooseWorkspace(const std::vector<dust::Workspace>& workspaces, const DustConsole& console,
                                    std::ostream& out) {
  if (workspaces.empty()) return Error::New("Нет доступных workspace в вашем аккаунте Dust.");
  if (workspaces.size() == 1) return workspaces[0].SID;
  out << "Выберите workspace:\n";
  for (std::size_t i = 0; i < workspaces.size(); ++i) {
    out << "  " << i + 1 << ". " << ConsoleText(workspaces[i].Name) << " [" << ConsoleText(workspaces[i].SID) << "]\n";
  }
  const std::string range = "1-" + std::to_string(workspaces.size());
  while (true) {
    out << "Номер (" << range << "): " << std::flush;
    auto answer = readAnswer(console.in);
    // End of input ends the loop with an error instead of asking forever.
    if (!answer) return Error::New("no workspace chosen");
    std::size_t number = 0;
    // The whole trimmed answer must parse as an unsigned number in range: with three workspaces
    // "2" picks index 1, while "0", "4", "+2" and "2a" ask again.
    auto [end, ec] = std::from_chars(answer->data(), answer->data() + answer->size(), number);
    if (ec == std::errc() && end == answer->data() + answer->size() && number >= 1 && number <= workspaces.size()) {
      return workspaces[number - 1].SID;
    }
    out << "Введите число от 1 до " << workspaces.size() << ".\n";
  }
}

int login(const DustConsole& console, std::ostream& out, std::ostream& err) {
  auto& auth = *console.auth;
  // Login runs on the background context, with no limit of its own; the callback prints the link
  // and, when one is given, the code.
  Error failed = auth.Login(Context::Background(), [&](const std::string& code, const std::string& url) {
    out << "Если браузер не открылся, перейдите по ссылке:\n  " << ConsoleText(url) << "\n";
    if (!code.empty()) out << "Код подтверждения: " << ConsoleText(code) << "\n";
    out << "Ожидаем подтверждения...\n" << std::flush;
  });
  if (!failed) {
    // Workspaces are only fetched and chosen after a successful sign-in; each failure replaces the
    // error reported below.
    auto workspaces = auth.FetchWorkspaces(Context::Background());
    if (!workspaces.ok()) {
      failed = Error::New("Не удалось получить список workspace: " + workspaces.err.Message());
    } else if (auto chosen = chooseWorkspace(workspaces.value, console, out); !chosen.ok()) {
      failed = chosen.err;
    } else {
      auth.SaveWorkspaceID(chosen.value);
    }
  }
  if (failed) {
    err << "dust login failed: " << ConsoleText(failed.Message()) << "\n";
    return 1;
  }
  out << "✓ Logged in to Dust. You can now use: zelvik chat --provider dust\n";
  return 0;
}

int logout(const std::vector<std::string>& args, const DustConsole& console, std::ostream& out, std::ostream& err) {
  // "--yes" anywhere among the arguments skips the question.
  const bool confirmed = std::find(args.begin(), args.end(), "--yes") != args.end();
  if (!confirmed) {
    // Without a terminal the question cannot be asked, so an unconfirmed logout fails instead of
    // blocking on input.
    if (!console.interactive) {
      err << "dust logout failed: nothing asked without a terminal; run: zelvik dust logout --yes\n";
      return 1;
    }
    out << "Sign out of Dust and delete its tokens? (y/n) " << std::flush;
    auto answer = readAnswer(console.in);
    // Only "y" or "yes", in any case, confirms; anything else or end of input cancels with exit
    // code 1.
    if (!answer || (text::ToLower(*answer) != "y" && text::ToLower(*answer) != "yes")) {
      out << "Logout cancelled.\n";
      return 1;
    }
  }
  if (auto e = LogoutDust(console.auth)) {
    err << "dust logout failed: " << ConsoleText(e.Message()) << "\n";
    return 1;
  }
  out << "✓ Logged out from Dust.\n";
  return 0;
}

int status(const DustConsole& console, std::ostream& out) {
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), kStatusLimit);
  auto info = console.auth->Status(ctx);
  cancel();
  // Not being signed in is a normal answer, so it exits with 0.
  if (!info.LoggedIn) {
    out << "Not logged in to Dust. Run: zelvik dust login\n";
    return 0;
  }
  out << "✓ Logged in to Dust\n";
  // Only non-empty fields are printed, each through ConsoleText.
  if (!info.Email.empty()) out << "  User:      " << ConsoleText(info.Email) << "\n";
  if (!info.WorkspaceID.empty()) out << "  Workspace: " << ConsoleText(info.WorkspaceID) << "\n";
  if (!info.Region.empty()) out << "  Region:    " << ConsoleText(info.Region) << "\n";
  return 0;
}

}  // namespace

DustConsole StandardDustConsole() { return DustConsole{DustAuth(), &std::cin, ui::StdinIsTerminal()}; }

int RunDustCommand(const std::vector<std::string>& args, const DustConsole& console, std::ostream& out,
                   std::ostream& err) {
  // The first argument picks the subcommand; no argument at all prints the usage and fails.
  if (args.empty()) {
    err << kUsage;
    return 1;
  }
  const std::string& sub = args[0];
  if (sub == "login") return login(console, out, err);
  if (sub == "logout") return logout(args, console, out, err);
  if (sub == "status") return status(console, out);
  err << "Unknown dust subcommand: " << sub << "\n" << kUsage;
  return 1;
}

}  // namespace zelvik::app
