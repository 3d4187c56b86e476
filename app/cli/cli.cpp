#include "app/cli/cli.h"

#include <ostream>
#include <utility>

#include "tasks/task_store.h"

namespace app::cli {
namespace {

void PrintHelp(std::ostream& out) {
  out << "Usage: orvandel-cli COMMAND [ARGUMENTS]\n"
         "使い方: orvandel-cli コマンド [引数]\n\n"
         "Passwords are read from a prompt without echo, from --password-file FILE (its first\n"
         "line), or from the environment variable ORVANDEL_PASSWORD; never from an argument.\n"
         "パスワードは、エコーなしのプロンプト、--password-file ファイル（最初の行）、または\n"
         "環境変数 ORVANDEL_PASSWORD から読み込みます。引数では指定できません。\n\n"
         "Commands / コマンド:\n";
  for (const Command& command : Commands()) {
    out << "  " << command.usage << "\n      " << command.help_en << "\n      " << command.help_ja
        << "\n";
  }
  out << "\nTasks and settings live in $ORVANDEL_HOME (default ~/.local/share/orvandel).\n"
         "タスクと設定は $ORVANDEL_HOME（既定は ~/.local/share/orvandel）にあります。\n";
}

}  // namespace

std::optional<std::string> Invocation::TakeOption(const std::string& name) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == name && i + 1 < arguments.size()) {
      std::string value = arguments[i + 1];
      arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i),
                      arguments.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      return value;
    }
    if (argument.rfind(name + "=", 0) == 0) {
      std::string value = argument.substr(name.size() + 1);
      arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i));
      return value;
    }
  }
  return std::nullopt;
}

bool Invocation::TakeFlag(const std::string& name) {
  for (auto it = arguments.begin(); it != arguments.end(); ++it) {
    if (*it == name) {
      arguments.erase(it);
      return true;
    }
  }
  return false;
}

std::ptrdiff_t FindNamedTask(const tasks::TaskStore& store, const std::string& name, std::ostream& err) {
  const tasks::TaskMatch match = store.FindTask(name);
  if (!match.ambiguity.empty()) err << match.ambiguity << "\n";
  else if (match.index < 0) err << "不正なオプション: task (" << name << ")\n";
  return match.index;
}

std::vector<Command> Commands() {
  std::vector<Command> commands = TaskCommands();
  for (Command& command : RestoreCommands()) commands.push_back(std::move(command));
  for (Command& command : DriveCommands()) commands.push_back(std::move(command));
  for (Command& command : ScheduleCommands()) commands.push_back(std::move(command));
  for (Command& command : CheckCommands()) commands.push_back(std::move(command));
  return commands;
}

int RunCli(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  if (argv.size() < 2 || argv[1] == "--help" || argv[1] == "-h" || argv[1] == "help") {
    PrintHelp(argv.size() < 2 ? err : out);
    return argv.size() < 2 ? kCliUsage : kCliOk;
  }
  for (const Command& command : Commands()) {
    if (command.name != argv[1]) continue;
    Invocation invocation{{argv.begin() + 2, argv.end()}, out, err};
    if (invocation.TakeFlag("--help")) {
      out << "orvandel-cli " << command.usage << "\n  " << command.help_en << "\n  " << command.help_ja << "\n";
      return kCliOk;
    }
    return command.run(invocation);
  }
  err << "orvandel-cli: unknown command '" << argv[1] << "' (see orvandel-cli --help)\n";
  return kCliUsage;
}

}  // namespace app::cli
