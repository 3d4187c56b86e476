#pragma once
// orvandel-cli: the companion program for terminals and servers. Each
// subcommand is one Command; groups of them (tasks, restore) live in their
// own files and are collected by Commands().

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace tasks {
class TaskStore;
}

namespace app::cli {

enum ExitStatus : int { kCliOk = 0, kCliFailed = 1, kCliUsage = 2 };

// The arguments after the subcommand's name, and where output goes.
struct Invocation {
  std::vector<std::string> arguments;
  std::ostream& out;
  std::ostream& err;

  // Removes "--name VALUE" or "--name=VALUE" and returns VALUE; nullopt when
  // absent. A missing value is reported as a usage error by the caller.
  std::optional<std::string> TakeOption(const std::string& name);
  // Removes "--name"; whether it was there.
  bool TakeFlag(const std::string& name);
};

struct Command {
  std::string name;
  std::string usage;    // e.g. "show TASK"
  std::string help_en;  // one line each
  std::string help_ja;
  std::function<int(Invocation&)> run;
};

std::vector<Command> TaskCommands();
std::vector<Command> RestoreCommands();
std::vector<Command> DriveCommands();
std::vector<Command> ScheduleCommands();
std::vector<Command> CheckCommands();
std::vector<Command> Commands();

// The index of the task that `name`, as the user typed it, names in `store`
// (tasks::TaskStore::FindTask); -1 after telling `err` why there is none
// (unknown, or more than one task matches): the caller ends with kCliUsage.
std::ptrdiff_t FindNamedTask(const tasks::TaskStore& store, const std::string& name, std::ostream& err);

// Runs the program: argv[0] is the program, argv[1] the subcommand.
int RunCli(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

}  // namespace app::cli
