#include "tasks/schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace {

// Names that mean something to systemd, the shell or cron.
const std::vector<std::string> kHostileNames = {
    "Daily", "My Task", "say \"hi\"", "100% sure", "back\\slash", "$HOME and ${X}",
    ".hidden", "a-b", "it's", "日本語 バックアップ", "semi;colon",
    // Twelve characters a letter once escaped: past the longest unit name.
    "毎日の写真と書類と家計簿のバックアップ（外付けディスク）",
};

TEST(ScheduleParse, AcceptsTheThreeFormsAndRefusesTheRest) {
  struct Case {
    std::vector<std::string> words;
    const char* text;         // nullptr: refused
    const char* on_calendar;
  };
  const Case cases[] = {
      {{"daily", "02:30"}, "daily 02:30", "*-*-* 02:30:00"},
      {{"DAILY", "23:59"}, "daily 23:59", "*-*-* 23:59:00"},
      {{"weekly", "mon", "00:05"}, "weekly Mon 00:05", "Mon *-*-* 00:05:00"},
      {{"weekly", "Sunday", "12:00"}, "weekly Sun 12:00", "Sun *-*-* 12:00:00"},
      {{"hourly"}, "hourly", "*-*-* *:00:00"},
      {{"daily", "24:00"}, nullptr, nullptr},
      {{"daily", "2:30"}, nullptr, nullptr},
      {{"daily", "02:60"}, nullptr, nullptr},
      {{"daily"}, nullptr, nullptr},
      {{"weekly", "funday", "01:00"}, nullptr, nullptr},
      {{"weekly", "02:30"}, nullptr, nullptr},
      {{"hourly", "5"}, nullptr, nullptr},
      {{"monthly", "1"}, nullptr, nullptr},
      {{}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<tasks::Schedule> schedule = tasks::ParseSchedule(c.words, error);
    SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0] + " " + (c.words.size() > 1 ? c.words[1] : ""));
    if (!c.text) {
      EXPECT_FALSE(schedule);
      EXPECT_FALSE(error.empty());
      continue;
    }
    ASSERT_TRUE(schedule) << error;
    EXPECT_EQ(tasks::ScheduleText(*schedule), c.text);
    EXPECT_EQ(tasks::OnCalendarText(*schedule), c.on_calendar);
  }
}

TEST(ScheduleEscaping, UnitNamesFollowSystemdEscapeAndReadBack) {
  EXPECT_EQ(tasks::EscapeUnitNamePart("My Task"), "My\\x20Task");
  EXPECT_EQ(tasks::EscapeUnitNamePart("a-b"), "a\\x2db");
  EXPECT_EQ(tasks::EscapeUnitNamePart(".hidden.x"), "\\x2ehidden.x");
  EXPECT_EQ(tasks::EscapeUnitNamePart("100%"), "100\\x25");
  EXPECT_EQ(tasks::EscapeUnitNamePart("é"), "\\xc3\\xa9");
  for (const std::string& name : kHostileNames) {
    const std::string escaped = tasks::EscapeUnitNamePart(name);
    EXPECT_EQ(escaped.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789:_.\\"),
              std::string::npos)
        << escaped;
    EXPECT_EQ(tasks::UnescapeUnitNamePart(escaped), name);
  }
  for (const char* broken : {"a\\x2", "a\\", "a\\y20", "a\\xzz"})
    EXPECT_FALSE(tasks::UnescapeUnitNamePart(broken)) << broken;
}

TEST(ScheduleEscaping, ExecWordsQuoteEscapeAndDoubleSpecifiers) {
  const struct {
    const char* word;
    bool expand_variables;
    const char* quoted;
  } cases[] = {
      {"task=My Task", true, "\"task=My Task\""},
      {"task=say \"hi\"", true, "\"task=say \\\"hi\\\"\""},
      {"task=100%", true, "\"task=100%%\""},
      {"task=back\\slash", true, "\"task=back\\\\slash\""},
      {"task=$HOME", true, "\"task=$$HOME\""},
      {"ORVANDEL_HOME=/x/$y", false, "\"ORVANDEL_HOME=/x/$y\""},
      {"line\nbreak", true, "\"line\\x0abreak\""},
  };
  for (const auto& c : cases) EXPECT_EQ(tasks::QuoteUnitWord(c.word, c.expand_variables), c.quoted) << c.word;
}

TEST(ScheduleUnits, ServiceRunsTheTaskHeadlessWithTheCancelTimeout) {
  const std::string unit = tasks::BuildServiceUnit("50% off", {"/opt/orvandel/bin/orvandel", "/srv/o home"});
  EXPECT_NE(unit.find("\nDescription=Orvandel backup task \"50%% off\"\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nType=oneshot\n"), std::string::npos);
  EXPECT_NE(unit.find("\nEnvironment=\"ORVANDEL_HOME=/srv/o home\"\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nExecStart=\"/opt/orvandel/bin/orvandel\" \"/r\" \"task=50%% off\"\n"), std::string::npos)
      << unit;
  EXPECT_NE(unit.find("\nTimeoutStopSec=5min\n"), std::string::npos);
  EXPECT_EQ(tasks::BuildServiceUnit("T", {"/bin/orvandel", ""}).find("Environment="), std::string::npos);

  // A line break in a name must not start a key of its own.
  const std::string injected = tasks::BuildServiceUnit("x\nExecStartPre=/bin/false", {"/bin/orvandel", ""});
  EXPECT_EQ(injected.find("\nExecStartPre="), std::string::npos) << injected;
}

TEST(ScheduleUnits, WrittenListedFoundAndRemovedForHostileNames) {
  orvtest::ScratchDir scratch;
  const std::string folder = scratch / "config/systemd/user";
  std::string error;
  const tasks::Schedule daily = *tasks::ParseSchedule({"daily", "02:30"}, error);
  for (const std::string& name : kHostileNames) {
    ASSERT_TRUE(tasks::SchedulableTaskName(name, error)) << error;
    ASSERT_TRUE(tasks::WriteScheduleUnits(folder, name, daily, {"/usr/bin/orvandel", ""}, error)) << error;
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_LE(entry.path().filename().string().size(), 255u) << entry.path();

  const std::string timer = tasks::UnitStem("My Task") + ".timer";
  EXPECT_EQ(timer, "orvandel-My\\x20Task.timer");
  const std::string timer_text = orvtest::ReadAll(std::filesystem::path(folder) / timer);
  EXPECT_NE(timer_text.find("\nOnCalendar=*-*-* 02:30:00\nPersistent=true\n"), std::string::npos) << timer_text;
  EXPECT_NE(timer_text.find("\nWantedBy=timers.target\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "orvandel-My\\x20Task.service"));

  std::vector<std::string> listed;
  for (const tasks::ScheduledTask& task : tasks::ListScheduledTasks(folder)) {
    listed.push_back(task.task_name);
    EXPECT_EQ(task.schedule_text, "daily 02:30");
  }
  std::vector<std::string> expected = kHostileNames;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);

  // A new schedule replaces the old one; off removes both files.
  const tasks::Schedule weekly = *tasks::ParseSchedule({"weekly", "fri", "22:00"}, error);
  ASSERT_TRUE(tasks::WriteScheduleUnits(folder, "My Task", weekly, {"/usr/bin/orvandel", ""}, error));
  EXPECT_EQ(tasks::FindScheduledTask(folder, "My Task")->schedule_text, "weekly Fri 22:00");
  EXPECT_TRUE(tasks::RemoveScheduleUnits(folder, "My Task"));
  EXPECT_FALSE(tasks::FindScheduledTask(folder, "My Task"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder) / "orvandel-My\\x20Task.service"));
  EXPECT_FALSE(tasks::RemoveScheduleUnits(folder, "My Task"));
  EXPECT_EQ(tasks::ListScheduledTasks(scratch / "missing").size(), 0u);
}

TEST(ScheduleUnits, UnitFolderFollowsXdgConfigHome) {
  orvtest::ScratchDir scratch;
  setenv("XDG_CONFIG_HOME", (scratch / "cfg").c_str(), 1);
  EXPECT_EQ(tasks::UserUnitFolder(), scratch / "cfg/systemd/user");
  unsetenv("XDG_CONFIG_HOME");
}

TEST(ScheduleCrontab, LineRunsTheExactArgumentsThroughCronAndTheShell) {
  std::string error;
  const tasks::Schedule weekly = *tasks::ParseSchedule({"weekly", "sat", "03:07"}, error);
  for (const std::string& name : kHostileNames) {
    const std::string line = tasks::CrontabLine(name, weekly, {"/bin/echo", ""});
    ASSERT_EQ(line.rfind("7 3 * * 6 ", 0), 0u) << line;
    // What cron does before the shell sees it: "\%" becomes "%".
    std::string command = line.substr(10);
    for (size_t at = command.find("\\%"); at != std::string::npos; at = command.find("\\%", at + 1))
      command.erase(at, 1);
    const orvtest::ProgramResult result =
        orvtest::RunProgram({"/bin/sh", "-c", command});
    EXPECT_EQ(result.out, "/r task=" + name + "\n") << line;
  }
  EXPECT_EQ(tasks::CrontabLine("T", *tasks::ParseSchedule({"hourly"}, error), {"/bin/o", ""}),
            "0 * * * * '/bin/o' /r 'task=T'");
  EXPECT_EQ(tasks::CrontabLine("T", weekly, {"/bin/o", "/h/it's 100%"}),
            "7 3 * * 6 ORVANDEL_HOME='/h/it'\\''s 100\\%' '/bin/o' /r 'task=T'");
}

TEST(ScheduleNames, ControlCharactersAreRefused) {
  std::string error;
  EXPECT_TRUE(tasks::SchedulableTaskName("My Task", error));
  EXPECT_FALSE(tasks::SchedulableTaskName("a\nb", error));
  EXPECT_FALSE(error.empty());
}

// Units a user wrote by hand under our prefix ("orvandel-daily.*" for task
// Daily) are no task of the list, and neither a schedule nor "off" touches them.
TEST(ScheduleUnits, UnitsWrittenByHandAreNeitherListedReplacedNorRemoved) {
  orvtest::ScratchDir scratch;
  const std::filesystem::path folder = scratch / "config/systemd/user";
  const std::string service = "[Unit]\nDescription=Orvandel backup task Daily\n[Service]\nType=oneshot\n"
                              "ExecStart=/usr/local/bin/orvandel /r task=Daily\n";
  const std::string timer = "[Timer]\nOnCalendar=*-*-* 02:30\nPersistent=true\n";
  orvtest::WriteAll(folder / "orvandel-daily.service", service);
  orvtest::WriteAll(folder / "orvandel-daily.timer", timer);
  std::string error;
  const tasks::Schedule hourly = *tasks::ParseSchedule({"hourly"}, error);
  ASSERT_TRUE(tasks::WriteScheduleUnits(folder, "Daily", hourly, {"/usr/bin/orvandel", ""}, error)) << error;

  ASSERT_EQ(tasks::ListScheduledTasks(folder).size(), 1u);
  EXPECT_EQ(tasks::ListScheduledTasks(folder)[0].task_name, "Daily");
  EXPECT_FALSE(tasks::FindScheduledTask(folder, "daily"));
  EXPECT_FALSE(tasks::RemoveScheduleUnits(folder, "daily"));
  EXPECT_FALSE(tasks::WriteScheduleUnits(folder, "daily", hourly, {"/usr/bin/orvandel", ""}, error));
  EXPECT_NE(error.find("orvandel-daily.service"), std::string::npos) << error;
  EXPECT_TRUE(tasks::RemoveScheduleUnits(folder, "Daily"));
  EXPECT_EQ(orvtest::ReadAll(folder / "orvandel-daily.service"), service);
  EXPECT_EQ(orvtest::ReadAll(folder / "orvandel-daily.timer"), timer);
  EXPECT_FALSE(std::filesystem::exists(folder / "orvandel-Daily.timer"));
}

// Units written before they named their task are still found by their file name.
TEST(ScheduleUnits, UnitsOfEarlierVersionsAreFoundByTheirFileName) {
  orvtest::ScratchDir scratch;
  const std::filesystem::path folder = scratch / "units";
  const std::string mark = "# Written by orvandel-cli schedule; `orvandel-cli schedule TASK off` removes it.\n";
  orvtest::WriteAll(folder / "orvandel-My\\x20Task.service", mark + "[Service]\nType=oneshot\n");
  orvtest::WriteAll(folder / "orvandel-My\\x20Task.timer",
                    mark + "# Schedule: daily 02:30\n[Timer]\nOnCalendar=*-*-* 02:30:00\n");
  const std::optional<tasks::ScheduledTask> task = tasks::FindScheduledTask(folder, "My Task");
  ASSERT_TRUE(task);
  EXPECT_EQ(task->schedule_text, "daily 02:30");
  EXPECT_EQ(task->timer_unit, "orvandel-My\\x20Task.timer");
  EXPECT_TRUE(tasks::RemoveScheduleUnits(folder, "My Task"));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
