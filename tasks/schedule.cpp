#include "tasks/schedule.h"

#include <algorithm>
#include <cctype>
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
constexpr std::string_view kScheduleComment = "# Schedule: ";
// systemd refuses unit names longer than this.
constexpr size_t kMaxUnitNameLength = 255;
constexpr std::string_view kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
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

bool ParseClock(const std::string& text, Schedule& schedule) {
  if (text.size() != 5 || text[2] != ':') return false;
  for (size_t i : {0, 1, 3, 4})
    if (text[i] < '0' || text[i] > '9') return false;
  schedule.hour = (text[0] - '0') * 10 + (text[1] - '0');
  schedule.minute = (text[3] - '0') * 10 + (text[4] - '0');
  return schedule.hour < 24 && schedule.minute < 60;
}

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
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') out += "'\\''";
    else if (c == '%') out += "\\%";
    else out += c;
  }
  return out + "'";
}

std::string TimerPath(const std::string& folder, const std::string& task_name) {
  return folder + "/" + UnitStem(task_name) + ".timer";
}

std::string ServicePath(const std::string& folder, const std::string& task_name) {
  return folder + "/" + UnitStem(task_name) + ".service";
}

// The schedule a timer file describes: our comment, else its OnCalendar=.
std::optional<std::string> ReadScheduleText(const fs::path& timer) {
  std::ifstream in(timer);
  if (!in) return std::nullopt;
  std::string line, on_calendar;
  while (std::getline(in, line)) {
    if (line.rfind(kScheduleComment, 0) == 0) return line.substr(kScheduleComment.size());
    if (line.rfind("OnCalendar=", 0) == 0) on_calendar = line.substr(11);
  }
  return on_calendar;
}

}  // namespace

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

std::string OnCalendarText(const Schedule& schedule) {
  switch (schedule.kind) {
    case Schedule::Hourly: return "*-*-* *:00:00";
    case Schedule::Daily: return "*-*-* " + Clock(schedule) + ":00";
    case Schedule::Weekly:
      return std::string(kWeekdays[schedule.weekday]) + " *-*-* " + Clock(schedule) + ":00";
  }
  return {};
}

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
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home) base = std::string(home) + "/.config";
  else base = "/tmp";
  return base + "/systemd/user";
}

std::string UnitStem(const std::string& task_name) {
  return std::string(kStemPrefix) + EscapeUnitNamePart(task_name);
}

bool SchedulableTaskName(const std::string& task_name, std::string& error) {
  for (const char c : task_name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      error = "a task whose name holds control characters cannot be scheduled";
      return false;
    }
  }
  if (UnitStem(task_name).size() + std::string_view(".service").size() > kMaxUnitNameLength) {
    error = "the task name is too long for a systemd unit name";
    return false;
  }
  return true;
}

std::string BuildServiceUnit(const std::string& task_name, const ScheduledProgram& program) {
  std::ostringstream unit;
  unit << "# Written by orvandel-cli schedule; `orvandel-cli schedule TASK off` removes it.\n"
       << "[Unit]\n"
       << "Description=Orvandel backup task \"" << PlainUnitValue(task_name) << "\"\n"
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

std::string BuildTimerUnit(const std::string& task_name, const Schedule& schedule) {
  std::ostringstream unit;
  unit << "# Written by orvandel-cli schedule; `orvandel-cli schedule TASK off` removes it.\n"
       << kScheduleComment << ScheduleText(schedule) << "\n"
       << "[Unit]\n"
       << "Description=Schedule of Orvandel backup task \"" << PlainUnitValue(task_name) << "\"\n"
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
  // The service first: a timer must never point at a unit that is not there.
  for (const auto& [path, contents] :
       {std::pair{ServicePath(folder, task_name), BuildServiceUnit(task_name, program)},
        std::pair{TimerPath(folder, task_name), BuildTimerUnit(task_name, schedule)}}) {
    if (!plat::ReplaceFileContents(path, contents)) {
      error = path + ": " + plat::ErrorMessage(plat::GetLastError());
      return false;
    }
  }
  return true;
}

bool RemoveScheduleUnits(const std::string& folder, const std::string& task_name) {
  std::error_code ignored;
  const bool had_timer = fs::remove(TimerPath(folder, task_name), ignored);
  const bool had_service = fs::remove(ServicePath(folder, task_name), ignored);
  return had_timer || had_service;
}

std::optional<ScheduledTask> FindScheduledTask(const std::string& folder, const std::string& task_name) {
  const std::string timer = TimerPath(folder, task_name);
  const std::optional<std::string> text = ReadScheduleText(timer);
  if (!text) return std::nullopt;
  return ScheduledTask{task_name, UnitStem(task_name) + ".timer", *text};
}

std::vector<ScheduledTask> ListScheduledTasks(const std::string& folder) {
  std::vector<ScheduledTask> scheduled;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    constexpr std::string_view kSuffix = ".timer";
    if (name.rfind(kStemPrefix, 0) != 0 || name.size() <= kStemPrefix.size() + kSuffix.size() ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
      continue;
    const std::optional<std::string> task_name = UnescapeUnitNamePart(
        std::string_view(name).substr(kStemPrefix.size(), name.size() - kStemPrefix.size() - kSuffix.size()));
    const std::optional<std::string> text = ReadScheduleText(entry.path());
    if (task_name && text) scheduled.push_back({*task_name, name, *text});
  }
  std::sort(scheduled.begin(), scheduled.end(),
            [](const ScheduledTask& a, const ScheduledTask& b) { return a.task_name < b.task_name; });
  return scheduled;
}

}  // namespace tasks
