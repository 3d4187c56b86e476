// orvandel-cli schedule [TASK (daily HH:MM | weekly DAY HH:MM | hourly | off)]
//
// The unit files are written by tasks/schedule; this file decides whether a
// systemd user manager is there to enable them (systemctl --user), and falls
// back to printing the crontab line when it is not. ORVANDEL_SYSTEMCTL=0
// leaves systemctl alone (tests, and machines where it must not be touched).

#include "app/cli/schedule_commands.h"

#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "app/cli/cli.h"
#include "platform/process/child_process.h"
#include "platform/session/desktop_entry.h"
#include "platform/text/path_text.h"
#include "tasks/schedule.h"
#include "tasks/settings.h"
#include "tasks/task_store.h"

namespace app::cli {
namespace {

bool SystemctlAllowed() {
  const char* setting = std::getenv("ORVANDEL_SYSTEMCTL");
  return !(setting && std::string(setting) == "0");
}

plat::ChildResult Systemctl(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"systemctl", "--user"});
  return plat::RunChildProcess(arguments, true);
}

bool UserManagerReachable() {
  if (!SystemctlAllowed()) return false;
  const plat::ChildResult result = Systemctl({"show-environment"});
  return result.started && result.exit_status == 0;
}

// The orvandel program installed beside this orvandel-cli, and the home
// folder to hand on when the user chose one: a timer starts without the
// shell's environment, so it would otherwise look in the default home.
tasks::ScheduledProgram ThisInstallation() {
  const std::string self = plat::CurrentProgramPath();
  tasks::ScheduledProgram program;
  program.program = std::string(plat::FolderPart(self)) + "orvandel";
  // A timer starts in the user's home folder, where a relative path would
  // name another folder.
  if (const char* home = std::getenv("ORVANDEL_HOME"); home && *home)
    program.home_folder = std::filesystem::absolute(tasks::ResolveProgramFolders().home).string();
  return program;
}

// The task `name` names (tasks::TaskStore::FindTask), in the task's own
// spelling, so that one task always has one pair of units.
tasks::TaskMatch FindTaskInHome(const std::string& name, std::string& stored_name) {
  const tasks::ProgramFolders folders = tasks::ResolveProgramFolders();
  tasks::InitializeSettings(folders);
  tasks::TaskStore store;
  store.OpenStore(folders.task);
  const tasks::TaskMatch match = store.FindTask(name);
  stored_name = match.index < 0 ? name : store.at(static_cast<size_t>(match.index)).Name;
  return match;
}

std::string NextRun(const std::string& timer_unit) {
  const plat::ChildResult result =
      Systemctl({"show", "--property=NextElapseUSecRealtime", "--value", timer_unit});
  std::string next = result.output.substr(0, result.output.find('\n'));
  return result.exit_status == 0 && !next.empty() ? next : "not active";
}

int ListSchedules(Invocation& call) {
  const bool systemd = UserManagerReachable();
  for (const tasks::ScheduledTask& task : tasks::ListScheduledTasks(tasks::UserUnitFolder())) {
    call.out << task.task_name << "\t" << task.schedule_text;
    if (systemd) call.out << "\tnext: " << NextRun(task.timer_unit);
    call.out << "\n";
  }
  if (!systemd) call.err << "No systemd user manager is reachable; next runs are not known.\n";
  return kCliOk;
}

int RemoveSchedule(Invocation& call, const std::string& name) {
  const std::string folder = tasks::UserUnitFolder();
  const std::optional<tasks::ScheduledTask> scheduled = tasks::FindScheduledTask(folder, name);
  if (!scheduled) {
    call.out << name << ": no schedule\n";
    return kCliOk;
  }
  const bool systemd = UserManagerReachable();
  if (systemd) Systemctl({"disable", "--now", scheduled->timer_unit});
  tasks::RemoveScheduleUnits(folder, name);
  if (systemd) Systemctl({"daemon-reload"});
  call.out << name << ": schedule removed\n";
  return kCliOk;
}

int SetSchedule(Invocation& call, const std::string& name, const tasks::Schedule& schedule) {
  const tasks::ScheduledProgram program = ThisInstallation();
  const std::string folder = tasks::UserUnitFolder();
  std::string error;
  if (!tasks::WriteScheduleUnits(folder, name, schedule, program, error)) {
    call.err << "orvandel-cli: " << error << "\n";
    return kCliFailed;
  }
  const std::string timer = tasks::UnitStem(name) + ".timer";
  if (UserManagerReachable()) {
    Systemctl({"daemon-reload"});
    const plat::ChildResult enabled = Systemctl({"enable", "--now", timer});
    if (enabled.exit_status != 0) {
      call.err << "orvandel-cli: systemctl --user enable --now " << timer << " failed\n";
      return kCliFailed;
    }
    call.out << name << ": " << tasks::ScheduleText(schedule) << " (" << folder << "/" << timer << ")\n";
    return kCliOk;
  }
  call.out << name << ": " << tasks::ScheduleText(schedule) << "; the units are written to " << folder
           << " but no systemd user manager is reachable to enable them.\n"
           << "To run it from cron instead, add this line with `crontab -e`:\n"
           << tasks::CrontabLine(name, schedule, program) << "\n";
  return kCliOk;
}

int Schedule(Invocation& call) {
  if (call.arguments.empty()) return ListSchedules(call);
  std::string name;
  const tasks::TaskMatch task = FindTaskInHome(call.arguments[0], name);
  if (!task.ambiguity.empty()) {
    call.err << task.ambiguity << "\n";
    return kCliUsage;
  }
  const std::vector<std::string> words(call.arguments.begin() + 1, call.arguments.end());
  // A deleted task's schedule can still be removed by its name.
  if (words.size() == 1 && words[0] == "off") return RemoveSchedule(call, name);
  std::string error;
  const std::optional<tasks::Schedule> schedule = tasks::ParseSchedule(words, error);
  if (!schedule) {
    call.err << "orvandel-cli: " << error << "\n";
    return kCliUsage;
  }
  if (task.index < 0) {
    call.err << "不正なオプション: task (" << name << ")\n";
    return kCliUsage;
  }
  if (!tasks::SchedulableTaskName(name, error)) {
    call.err << "orvandel-cli: " << error << "\n";
    return kCliFailed;
  }
  return SetSchedule(call, name, *schedule);
}

}  // namespace

void PrintScheduleRow(const std::string& task_name, std::ostream& out) {
  const std::optional<tasks::ScheduledTask> task = tasks::FindScheduledTask(tasks::UserUnitFolder(), task_name);
  out << "  Schedule: " << (task ? task->schedule_text : "none") << "\n";
}

std::vector<Command> ScheduleCommands() {
  return {
      {"schedule", "schedule [TASK daily HH:MM | TASK weekly DAY HH:MM | TASK hourly | TASK off]",
       "Run a task on a schedule with a systemd user timer (or print the crontab line); without "
       "arguments, list the scheduled tasks and their next run.",
       "systemd のユーザータイマーでタスクを定期実行します（使えない場合は crontab の行を表示）。"
       "引数なしでは、予定されたタスクと次回の実行日時を表示します。",
       Schedule},
  };
}

}  // namespace app::cli
