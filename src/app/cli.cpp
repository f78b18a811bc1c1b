#include "app/cli.h"

#include <iostream>

#include "app/agentrouter_e2e.h"
#include "app/console_text.h"
#include "app/diag.h"
#include "app/dust_commands.h"
#include "app/flags.h"
#include "app/launch.h"
#include "app/registration.h"
#include "app/release.h"
#include "contract/registry.h"
#include "core/task_pool.h"
#include "core/text.h"
#include "ui/terminal/terminal.h"

namespace zelvik::app {

namespace {

// How long exit waits for background jobs after their contexts are cancelled: cancelled
// requests return within milliseconds; only a job that ignores its context uses it all.
constexpr std::chrono::seconds kExitGrace{3};

}  // namespace

void PrintHelp(std::ostream& out) {
  out << "Использование: zelvik [команда] [флаги]\n"
         "\n"
         "Команды:\n"
         "  (без аргументов)           Запустить интерактивный TUI\n"
         "  version                    Версия, commit, дата сборки\n"
         "  doctor                     Диагностика подключения к провайдерам\n"
         "  chat                       Открыть чат (можно пропустить выбор)\n"
         "  dust login                 Войти в Dust (через OAuth, откроется браузер)\n"
         "  dust status                Статус аутентификации Dust\n"
         "  dust logout                Выйти из Dust\n"
         "  help                       Показать эту справку\n"
         "\n"
         "Флаги для 'chat':\n"
         "  --provider <id>            ID провайдера (cerebras | devin | dust | kiro | nvidia | omniroute)\n"
         "  --model    <id>            ID модели / агента (опционально)\n"
         "\n"
         "Примеры:\n"
         "  zelvik                                    # запуск TUI\n"
         "  zelvik dust login                         # войти в Dust\n"
         "  zelvik chat --provider devin              # чат через Devin API\n"
         "  zelvik chat --provider kiro               # чат через Kiro CLI\n"
         "  zelvik chat --provider dust               # чат с Dust (выбор агента)\n"
         "  zelvik chat --provider cerebras --model llama-3.3-70b\n"
         "  zelvik doctor\n"
         "  zelvik version\n";
}

void PrintVersion(std::ostream& out) {
  out << "zelvik version " << release::Version << "\ncommit  " << release::Commit << "\nbuilt   " << release::Date
      << "\n";
}

int RunCLIDoctor(std::ostream& out) {
  out << "zelvik doctor " << release::Version << "\n";
  out << "Проверяю провайдеров… (до 10 с на каждый)\n\n";
  out.flush();
  auto results = diag::RunAll(diag::Probed(*providers::DefaultRegistry(), diag::StoredKeyExists));
  if (results.empty()) {
    out << "Нет зарегистрированных провайдеров.\n";
    out << "Запустите TUI (zelvik) и добавьте API-ключ для хотя бы одного провайдера.\n";
    return 0;
  }
  int ok = 0;
  int failed = 0;
  for (const auto& r : results) {
    if (r.OK) {
      ++ok;
      out << "  [OK]  " << text::PadRight(ConsoleText(r.Name), 28) << "  " << r.Latency.count() << "ms\n";
    } else {
      ++failed;
      out << "  [!!]  " << text::PadRight(ConsoleText(r.Name), 28) << "  " << ConsoleText(r.ErrMsg) << "\n";
    }
  }
  out << "\n";
  if (failed > 0) {
    out << "Итог: " << ok << " доступно / " << failed << " недоступно.\n";
  } else {
    out << "Итог: все " << ok << " провайдер(а) доступны.\n";
  }
  return 0;
}

namespace {

int runChat(const std::vector<std::string>& args, std::ostream& err) {
  FlagSet flags("chat");
  flags.String("provider", "", "Provider ID (e.g. cerebras, devin, dust, kiro, nvidia, omniroute)");
  flags.String("model", "", "Model ID to use for this chat");
  switch (flags.Parse(args)) {
    case FlagSet::Outcome::Help:
      err << flags.Usage();
      return 0;
    case FlagSet::Outcome::Error:
      err << flags.ErrorText() << "\n" << flags.Usage();
      return 2;
    case FlagSet::Outcome::Ok:
      break;
  }
  const auto& providerID = flags.Get("provider");
  if (!providerID.empty() && !providers::DefaultRegistry()->Get(providerID)) {
    // Better told here than met as an empty screen: name what can be chosen.
    std::string known;
    for (const auto& provider : providers::DefaultRegistry()->All()) {
      known += (known.empty() ? "" : ", ") + provider->ID();
    }
    err << "неизвестный провайдер: " << providerID << "\nДоступные провайдеры: " << known << "\n";
    return 2;
  }
  std::string hint;
  if (!flags.Get("provider").empty()) {
    hint = flags.Get("provider");
    if (!flags.Get("model").empty()) hint += "/" + flags.Get("model");
  }
  return LaunchTUI(hint, err);
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return LaunchTUI("", err);
  const std::string& command = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "-h" || command == "--help" || command == "help") {
    PrintHelp(out);
    return 0;
  }
  if (command == "-v" || command == "--version" || command == "version") {
    PrintVersion(out);
    return 0;
  }
  if (command == "doctor") return RunCLIDoctor(out);
  if (command == "chat") return runChat(rest, err);
  if (command == "dust") return RunDustCommand(rest, StandardDustConsole(), out, err);
  if (command == "agentrouter-e2e") return RunAgentRouterE2E(AgentRouterDeps(), out);
  err << "неизвестная команда: " << command << "\nЗапустите 'zelvik --help' для справки.\n";
  return 1;
}

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The version and the help need no provider: they print without reading the stored keys.
  const bool printsOnly = !args.empty() && (args[0] == "-h" || args[0] == "--help" || args[0] == "help" ||
                                            args[0] == "-v" || args[0] == "--version" || args[0] == "version");
  if (!printsOnly) RegisterProviders();
  // Only a terminal gets the title: piped or redirected output stays plain text.
  const bool titled = ui::StdoutIsTerminal();
  if (titled) std::cout << WindowTitlePush << WindowTitleSequence << std::flush;
  int status = Run(args, std::cout, std::cerr);
  if (titled) std::cout << WindowTitlePop;
  std::cout.flush();
  // Everything that started background work has cancelled its contexts by now (the doctor
  // its probes, the screens their requests as they were destroyed). Wait a bounded time for
  // those jobs to return so none is still running, and allocating, while the program exits.
  TaskPool::Shared().Shutdown(kExitGrace);
  return status;
}

}  // namespace zelvik::app
