#pragma once
// Scheduled runs of a task as a systemd user timer and service: the
// schedule a user types ("daily 02:30", "weekly mon 02:30", "hourly"), the
// unit files that run `orvandel /r task=NAME` on it, and the crontab line for
// systems without a user manager. Starting and stopping timers (systemctl)
// is the caller's business; this module only writes, reads and removes files
// in the unit folder, so it runs anywhere, tests included.
//
// Names are hostile input here: a task name may hold blanks, quotes, `%`,
// `$` or backslashes, each of which means something to systemd. Unit file
// names follow systemd-escape, and every value is quoted and escaped for the
// key it goes into, so the unit runs exactly the task it was written for.
//
// Only units this module wrote are listed, replaced or removed: each begins
// with its mark and names its task in a key of its own. A unit written by
// hand, even under a name of the same form, is left alone.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tasks {

struct Schedule {
  enum Kind { Hourly, Daily, Weekly };
  Kind kind = Daily;
  int weekday = 0;  // 0 Sunday .. 6 Saturday (weekly only)
  int hour = 0;
  int minute = 0;
};

// Parses the words after the task name: "daily HH:MM", "weekly DAY HH:MM"
// (DAY an English weekday, full or three letters, any case) or "hourly".
// nullopt with `error` set when they are not one of those.
std::optional<Schedule> ParseSchedule(const std::vector<std::string>& words, std::string& error);
// The schedule in the words ParseSchedule reads ("weekly Mon 02:30").
std::string ScheduleText(const Schedule& schedule);
// The timer's OnCalendar= value ("Mon *-*-* 02:30:00").
std::string OnCalendarText(const Schedule& schedule);

// A unit name part escaped per systemd-escape: [A-Za-z0-9:_.] stay (a
// leading "." does not), "/" becomes "-", every other byte "\xNN".
std::string EscapeUnitNamePart(std::string_view text);
// The inverse; nullopt when `text` is not a valid escaped name.
std::optional<std::string> UnescapeUnitNamePart(std::string_view text);
// One word of an ExecStart=/Environment= line, double-quoted with C escapes
// and "%" doubled; with `expand_variables`, "$" is doubled too (ExecStart=
// expands $NAME, Environment= does not).
std::string QuoteUnitWord(std::string_view word, bool expand_variables);

// The folder user units live in: $XDG_CONFIG_HOME/systemd/user, else
// ~/.config/systemd/user.
std::string UserUnitFolder();
// "orvandel-<escaped task name>", the stem of both unit files; for a name
// too long once escaped, "orvandel-task-<hash of the name>".
std::string UnitStem(const std::string& task_name);

// What the units run and for which home folder (empty: the default one).
struct ScheduledProgram {
  std::string program;      // absolute path of orvandel
  std::string home_folder;  // ORVANDEL_HOME to pass on, or empty
};

std::string BuildServiceUnit(const std::string& task_name, const ScheduledProgram& program);
std::string BuildTimerUnit(const std::string& task_name, const Schedule& schedule);
// The crontab(5) line that runs the task on `schedule`, words quoted for
// /bin/sh and "%" escaped for cron.
std::string CrontabLine(const std::string& task_name, const Schedule& schedule,
                        const ScheduledProgram& program);

// True when a task name can be scheduled at all (no control characters);
// otherwise `error` says why.
bool SchedulableTaskName(const std::string& task_name, std::string& error);

// Writes both unit files into `folder` (made when missing). False with
// `error` set when a file could not be written, or when a file of that name
// is there that this module did not write.
bool WriteScheduleUnits(const std::string& folder, const std::string& task_name,
                        const Schedule& schedule, const ScheduledProgram& program, std::string& error);
// Removes the units written for the task named exactly `task_name`; false
// when there were none.
bool RemoveScheduleUnits(const std::string& folder, const std::string& task_name);

struct ScheduledTask {
  std::string task_name;
  std::string timer_unit;     // "orvandel-….timer"
  std::string schedule_text;  // "daily 02:30", or the OnCalendar value of a hand-edited timer
};

// The schedule written for the task named exactly `task_name` in `folder`,
// nullopt when it has none.
std::optional<ScheduledTask> FindScheduledTask(const std::string& folder, const std::string& task_name);
// Every task with a timer of ours in `folder`, sorted by task name.
std::vector<ScheduledTask> ListScheduledTasks(const std::string& folder);

}  // namespace tasks
