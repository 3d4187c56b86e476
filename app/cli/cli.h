#pragma once
// orvandel-cli: the companion program for terminals and servers. Each
// subcommand is one Command; groups of them (tasks, restore) live in their
// own files and are collected by Commands().

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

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

// Runs the program: argv[0] is the program, argv[1] the subcommand.
int RunCli(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

}  // namespace app::cli
