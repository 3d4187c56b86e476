/*
 * Turns a schedule given as words into a pair of systemd user units, or into one crontab line. The
 * service unit runs the program with "/r task=NAME", and the timer unit starts it. Units go in the
 * user unit folder under a stem made from the escaped task name, or from its hash when the name is
 * too long, and each unit also names its task in a key. A fixed first line marks the units this
 * code wrote. Listing, replacing and removing touch only files that carry it.
 */
#include "tasks/schedule.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/atomic_file.h"
#include "platform/base/error.h"

namespace tasks {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStemPrefix = "orvandel-";
// The first line of every unit orvandel-cli writes: a unit without it was
// written by someone else and is neither listed, replaced nor removed.
constexpr std::string_view kWrittenMark =
    "# Written by orvandel-cli schedule; `orvandel-cli schedule TASK off` removes it.";
constexpr std::string_view kScheduleComment = "# Schedule: ";
// The task a unit runs, escaped as a unit name part; systemd ignores keys
// beginning with "X-". Units written before it named the task by their file
// name alone.
constexpr std::string_view kTaskKey = "X-Orvandel-Task=";
// systemd refuses unit names longer than this.
constexpr size_t kMaxUnitNameLength = 255;
constexpr std::string_view kTimerSuffix = ".timer";
constexpr std::string_view kServiceSuffix = ".service";
constexpr std::string_view kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Both tables run from Sunday at index 0, as do Schedule::weekday and cron's day-of-week field.
constexpr std::string_view kWeekdayNames[] = {"sunday",   "monday", "tuesday", "wednesday",
                                               "thursday", "friday", "saturday"};

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string Hex2(unsigned char byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02x", byte);
  return text;
}

// Only HH:MM with two digits each is accepted: "7:05" fails on length, and "24:00" or "12:60" fail
// on range. The hour and minute are stored before the range check.
bool ParseClock(const std::string& text, Schedule& schedule) {
  if (text.size() != 5 || text[2] != ':') return false;
  for (size_t i : {0, 1, 3, 4})
    if (text[i] < '0' || text[i] > '9') return false;
  schedule.hour = (text[0] - '0') * 10 + (text[1] - '0');
  schedule.minute = (text[3] - '0') * 10 + (text[4] - '0');
  return schedule.hour < 24 && schedule.minute < 60;
}

// Takes the full English name or the three-letter form in any case, so "TUE" and "Tuesday" both
// give 2.
std::optional<int> ParseWeekday(const std::string& text) {
  const std::string lower = Lower(text);
  for (int day = 0; day < 7; ++day) {
    if (lower == kWeekdayNames[day] || lower == Lower(kWeekdays[day])) return day;
  }
  return std::nullopt;
}

std::string Clock(const Schedule& schedule) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", schedule.hour, schedule.minute);
  return text;
}

// A one-line value (Description=): specifiers doubled, control characters
// blanked so that the value cannot start a new key.
std::string PlainUnitValue(std::string_view text) {
  // Example: a task named "50% off" becomes "50%% off", and a line break becomes a space.
  std::string out;
  for (const char c : text) {
    if (c == '%') out += "%%";
    else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) out += ' ';
    else out += c;
  }
  return out;
}

// One word for /bin/sh: single quotes, a quote inside as '\''; "%" escaped
// for cron, which would otherwise turn it into a line break.
std::string ShellWordForCron(std::string_view word) {
  // Example: it's becomes 'it'\''s', and 50% becomes '50\%'.
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') out += "'\\''";
    else if (c == '%') out += "\\%";
    else out += c;
  }
  return out + "'";
}

// 64-bit FNV-1a: a short, stable stand-in for a name too long to escape.
std::uint64_t NameHash(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A unit file of orvandel-cli's, as read back.
struct WrittenUnit {
  std::optional<std::string> task_name;  // from kTaskKey; none in older units
  std::string schedule_text;             // our comment, else the OnCalendar= value
};

// The unit at `path` when orvandel-cli wrote it, nullopt otherwise.
std::optional<WrittenUnit> ReadWrittenUnit(const fs::path& path) {
  // The first line must equal the mark exactly. The first schedule comment wins, while a later
  // task key or OnCalendar= line replaces an earlier one. The OnCalendar= value, taken after its
  // 11-character key, is used only when no comment was found.
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line) || line != kWrittenMark) return std::nullopt;
  WrittenUnit unit;
  std::string on_calendar;
  bool commented = false;
  while (std::getline(in, line)) {
    if (StartsWith(line, kScheduleComment) && !commented) {
      unit.schedule_text = line.substr(kScheduleComment.size());
      commented = true;
    } else if (StartsWith(line, kTaskKey)) {
      unit.task_name = UnescapeUnitNamePart(std::string_view(line).substr(kTaskKey.size()));
    } else if (StartsWith(line, "OnCalendar=")) {
      on_calendar = line.substr(11);
    }
  }
  if (!commented) unit.schedule_text = on_calendar;
  return unit;
}

// The schedule of the timer file `name` in `folder` when orvandel-cli wrote it.
std::optional<ScheduledTask> ReadScheduledTask(const std::string& folder, const std::string& name) {
  // Only names made of the prefix, a non-empty middle and ".timer" are read; services are reached
  // through their timers.
  if (!StartsWith(name, kStemPrefix) || !EndsWith(name, kTimerSuffix) ||
      name.size() <= kStemPrefix.size() + kTimerSuffix.size())
    return std::nullopt;
  const std::optional<WrittenUnit> unit = ReadWrittenUnit(fs::path(folder) / name);
  if (!unit) return std::nullopt;
  std::optional<std::string> task_name = unit->task_name;
  // A unit without the task key names its task by its file stem. A stem that does not unescape
  // leaves the timer out of the listing.
  if (!task_name) {
    task_name = UnescapeUnitNamePart(std::string_view(name).substr(
        kStemPrefix.size(), name.size() - kStemPrefix.size() - kTimerSuffix.size()));
  }
  if (!task_name) return std::nullopt;
  return ScheduledTask{*task_name, name, unit->schedule_text};
}

// The service beside a timer of ours.
std::string ServiceOfTimer(const std::string& timer_unit) {
  // Swaps ".timer" for ".service"; the name must already end in ".timer", as ReadScheduledTask
  // ensures.
  return timer_unit.substr(0, timer_unit.size() - kTimerSuffix.size()) + std::string(kServiceSuffix);
}

}  // namespace

// Each kind needs an exact word count: "hourly", "daily 07:05" or "weekly mon 07:05". Any other
// shape puts the general usage text in `error`.
std::optional<Schedule> ParseSchedule(const std::vector<std::string>& words, std::string& error) {
  Schedule schedule;
  const std::string kind = words.empty() ? std::string() : Lower(words[0]);
  if (kind == "hourly" && words.size() == 1) {
    schedule.kind = Schedule::Hourly;
    return schedule;
  }
  if (kind == "daily" && words.size() == 2) {
    schedule.kind = Schedule::Daily;
    if (ParseClock(words[1], schedule)) return schedule;
    error = "not a time of day (HH:MM): " + words[1];
    return std::nullopt;
  }
  if (kind == "weekly" && words.size() == 3) {
    schedule.kind = Schedule::Weekly;
    const std::optional<int> day = ParseWeekday(words[1]);
    if (!day) {
      error = "not a weekday: " + words[1];
      return std::nullopt;
    }
    schedule.weekday = *day;
    if (ParseClock(words[2], schedule)) return schedule;
    error = "not a time of day (HH:MM): " + words[2];
    return std::nullopt;
  }
  error = "a schedule is daily HH:MM, weekly DAY HH:MM, hourly or off";
  return std::nullopt;
}

std::string ScheduleText(const Schedule& schedule) {
  switch (schedule.kind) {
    case Schedule::Hourly: return "hourly";
    case Schedule::Daily: return "daily " + Clock(schedule);
    case Schedule::Weekly: return "weekly " + std::string(kWeekdays[schedule.weekday]) + " " + Clock(schedule);
  }
  return {};
}

// In systemd calendar syntax, hourly means minute zero of every hour. Weekly Monday 07:05 gives
// "Mon *-*-* 07:05:00".
std::string OnCalendarText(const Schedule& schedule) {
  switch (schedule.kind) {
    case Schedule::Hourly: return "*-*-* *:00:00";
    case Schedule::Daily: return "*-*-* " + Clock(schedule) + ":00";
    case Schedule::Weekly:
      return std::string(kWeekdays[schedule.weekday]) + " *-*-* " + Clock(schedule) + ":00";
  }
  return {};
}

// '/' becomes '-'. Letters, digits, ':', '_' and a '.' that is not first are kept. Every other
// byte, including '-', becomes \x and two hexadecimal digits, so "a/b c" gives "a-b\x20c". Because
// '-' is always escaped, UnescapeUnitNamePart can read each '-' back as '/'.
std::string EscapeUnitNamePart(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '/') out += '-';
    else if (std::isalnum(c) || c == ':' || c == '_' || (c == '.' && i > 0)) out += static_cast<char>(c);
    else out += "\\x" + Hex2(c);
  }
  return out;
}

std::optional<std::string> UnescapeUnitNamePart(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '-') {
      out += '/';
    } else if (text[i] == '\\') {
      // A backslash must be followed by 'x' and two hexadecimal digits. A cut or malformed escape
      // rejects the whole text rather than half decoding it.
      if (text.substr(i + 1, 1) != "x" || i + 4 > text.size()) return std::nullopt;
      const unsigned char high = static_cast<unsigned char>(text[i + 2]);
      const unsigned char low = static_cast<unsigned char>(text[i + 3]);
      if (!std::isxdigit(high) || !std::isxdigit(low)) return std::nullopt;
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Quote and backslash take a backslash, '%' is doubled against specifier expansion, and control
// bytes become \x escapes. '$' is doubled only when `expand_variables` is set, as it is for
// ExecStart= words; the Environment= line passes false.
std::string QuoteUnitWord(std::string_view word, bool expand_variables) {
  std::string out = "\"";
  for (const char c : word) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') out += std::string("\\") + c;
    else if (c == '%') out += "%%";
    else if (c == '$' && expand_variables) out += "$$";
    else if (byte < 0x20 || byte == 0x7f) out += "\\x" + Hex2(byte);
    else out += c;
  }
  return out + "\"";
}

std::string UserUnitFolder() {
  std::string base;
  // XDG_CONFIG_HOME counts only as an absolute path. With neither it nor HOME, the folder falls
  // under /tmp.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home) base = std::string(home) + "/.config";
  else base = "/tmp";
  return base + "/systemd/user";
}

std::string UnitStem(const std::string& task_name) {
  std::string stem = std::string(kStemPrefix) + EscapeUnitNamePart(task_name);
  // The check uses the longer ".service" suffix, so the timer name fits whenever the service name
  // does.
  if (stem.size() + kServiceSuffix.size() <= kMaxUnitNameLength) return stem;
  // Escaping takes four characters a byte, twelve a Japanese letter: a name
  // past about twenty of them gets a stem made from its hash instead, and the
  // units name the task in kTaskKey.
  char hash[17];
  // Sixteen hexadecimal digits of the hash give the stem a fixed length far below the limit.
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(NameHash(task_name)));
  return std::string(kStemPrefix) + "task-" + hash;
}

// Refuses bytes below 0x20 and DEL; every other byte, non-ASCII included, is allowed.
bool SchedulableTaskName(const std::string& task_name, std::string& error) {
  for (const char c : task_name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      error = "a task whose name holds control characters cannot be scheduled";
      return false;
    }
  }
  return true;
}

// Type=oneshot keeps the service active until the run ends. The home folder is added only when
// set. The program gets the same "/r" and "task=" arguments that ParseCommandLine reads.
std::string BuildServiceUnit(const std::string& task_name, const ScheduledProgram& program) {
  std::ostringstream unit;
  unit << kWrittenMark << "\n"
       << "[Unit]\n"
       << "Description=Orvandel backup task \"" << PlainUnitValue(task_name) << "\"\n"
       << kTaskKey << EscapeUnitNamePart(task_name) << "\n"
       << "[Service]\n"
       << "Type=oneshot\n";
  if (!program.home_folder.empty())
    unit << "Environment=" << QuoteUnitWord("ORVANDEL_HOME=" + program.home_folder, false) << "\n";
  unit << "ExecStart=" << QuoteUnitWord(program.program, true) << " " << QuoteUnitWord("/r", true) << " "
       << QuoteUnitWord("task=" + task_name, true) << "\n"
       << "# a cancelled run (SIGTERM at the stop timeout) exits with 4\n"
       << "TimeoutStopSec=5min\n";
  return unit.str();
}

// The schedule comment repeats ScheduleText, so a listing shows the words the user gave rather
// than the OnCalendar= form. Persistent=true makes systemd start a run that was missed while the
// machine was off.
std::string BuildTimerUnit(const std::string& task_name, const Schedule& schedule) {
  std::ostringstream unit;
  unit << kWrittenMark << "\n"
       << kScheduleComment << ScheduleText(schedule) << "\n"
       << "[Unit]\n"
       << "Description=Schedule of Orvandel backup task \"" << PlainUnitValue(task_name) << "\"\n"
       << kTaskKey << EscapeUnitNamePart(task_name) << "\n"
       << "[Timer]\n"
       << "OnCalendar=" << OnCalendarText(schedule) << "\n"
       << "Persistent=true\n"
       << "[Install]\n"
       << "WantedBy=timers.target\n";
  return unit.str();
}

std::string CrontabLine(const std::string& task_name, const Schedule& schedule,
                        const ScheduledProgram& program) {
  std::string when;
  switch (schedule.kind) {
    // Cron fields are minute, hour, day, month and weekday: daily 07:05 gives "5 7 * * *", and
    // weekly Monday adds weekday 1.
    case Schedule::Hourly: when = "0 * * * *"; break;
    case Schedule::Daily:
      when = std::to_string(schedule.minute) + " " + std::to_string(schedule.hour) + " * * *";
      break;
    case Schedule::Weekly:
      when = std::to_string(schedule.minute) + " " + std::to_string(schedule.hour) + " * * " +
             std::to_string(schedule.weekday);
      break;
  }
  std::string command;
  if (!program.home_folder.empty()) command = "ORVANDEL_HOME=" + ShellWordForCron(program.home_folder) + " ";
  command += ShellWordForCron(program.program) + " /r " + ShellWordForCron("task=" + task_name);
  return when + " " + command;
}

bool WriteScheduleUnits(const std::string& folder, const std::string& task_name,
                        const Schedule& schedule, const ScheduledProgram& program, std::string& error) {
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  const std::string stem = folder + "/" + UnitStem(task_name);
  const std::string service = stem + std::string(kServiceSuffix), timer = stem + std::string(kTimerSuffix);
  for (const std::string& path : {service, timer}) {
    // symlink_status counts a dangling symbolic link as present. Any present file without the mark
    // is refused before either unit is written.
    if (fs::exists(fs::symlink_status(path, ignored)) && !ReadWrittenUnit(path)) {
      error = path + " was not written by orvandel-cli; it is left as it is";
      return false;
    }
  }
  // The service first: a timer must never point at a unit that is not there.
  for (const auto& [path, contents] : {std::pair{service, BuildServiceUnit(task_name, program)},
                                       std::pair{timer, BuildTimerUnit(task_name, schedule)}}) {
    // Each file is replaced whole. A failure on the timer leaves the new service beside the old
    // timer or beside none.
    if (!plat::ReplaceFileContents(path, contents)) {
      error = path + ": " + plat::ErrorMessage(plat::GetLastError());
      return false;
    }
  }
  return true;
}

// Searches the listing, so hashed stems and stems from older units both match. Returns false only
// when no unit of ours names the task; errors while removing are ignored.
bool RemoveScheduleUnits(const std::string& folder, const std::string& task_name) {
  const std::optional<ScheduledTask> task = FindScheduledTask(folder, task_name);
  if (!task) return false;
  std::error_code ignored;
  const std::string service = folder + "/" + ServiceOfTimer(task->timer_unit);
  // The service is removed only when it carries the mark. The timer already carries it, since it
  // was listed.
  if (ReadWrittenUnit(service)) fs::remove(service, ignored);
  fs::remove(folder + "/" + task->timer_unit, ignored);
  return true;
}

std::optional<ScheduledTask> FindScheduledTask(const std::string& folder, const std::string& task_name) {
  for (ScheduledTask& task : ListScheduledTasks(folder))
    if (task.task_name == task_name) return std::move(task);
  return std::nullopt;
}

std::vector<ScheduledTask> ListScheduledTasks(const std::string& folder) {
  std::vector<ScheduledTask> scheduled;
  std::error_code error;
  // A missing or unreadable folder gives an empty listing, because the error_code overload does
  // not throw.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    std::optional<ScheduledTask> task = ReadScheduledTask(folder, entry.path().filename().string());
    if (task) scheduled.push_back(std::move(*task));
  }
  std::sort(scheduled.begin(), scheduled.end(),
            [](const ScheduledTask& a, const ScheduledTask& b) { return a.task_name < b.task_name; });
  return scheduled;
}

}  // namespace tasks
