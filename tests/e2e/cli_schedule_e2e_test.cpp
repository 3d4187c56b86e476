#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace {

using orvtest::ProgramResult;
using orvtest::ReadAll;
using orvtest::ScratchDir;
using orvtest::WriteAll;

ProgramResult Cli(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), ORVANDEL_CLI_BINARY);
  return orvtest::RunProgram(arguments);
}

// A scratch home with one task whose name needs escaping, and the unit
// folder pointed into the scratch folder.
class CliSchedule : public testing::Test {
 protected:
  void SetUp() override {
    WriteAll(dir_ / "home/Task/Night.task", "[Task]\nName=Night 100% \"safe\"\nType=1\nSource=/a\n");
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("ORVANDEL_SYSTEMCTL", "0", 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("ORVANDEL_SYSTEMCTL");
  }
  std::filesystem::path Unit(const std::string& suffix) const {
    return std::filesystem::path(dir_ / "config/systemd/user") / ("orvandel-Night\\x20100\\x25\\x20\\x22safe\\x22" + suffix);
  }

  ScratchDir dir_;
  const std::string name_ = "Night 100% \"safe\"";
};

TEST_F(CliSchedule, WithoutAUserManagerWritesTheUnitsAndPrintsTheCrontabLine) {
  const ProgramResult set = Cli({"schedule", "night 100% \"SAFE\"", "weekly", "tue", "01:15"});
  ASSERT_EQ(set.exit_status, 0) << set.err;
  EXPECT_NE(set.out.find("no systemd user manager"), std::string::npos) << set.out;
  const std::string program = std::filesystem::path(ORVANDEL_CLI_BINARY).parent_path() / "orvandel";
  EXPECT_NE(set.out.find("\n15 1 * * 2 ORVANDEL_HOME='" + (dir_ / "home") + "' '" + program +
                         "' /r 'task=Night 100\\% \"safe\"'\n"),
            std::string::npos)
      << set.out;

  const std::string service = ReadAll(Unit(".service"));
  EXPECT_NE(service.find("\nExecStart=\"" + program + "\" \"/r\" \"task=Night 100%% \\\"safe\\\"\"\n"),
            std::string::npos)
      << service;
  EXPECT_NE(ReadAll(Unit(".timer")).find("\nOnCalendar=Tue *-*-* 01:15:00\n"), std::string::npos);

  const ProgramResult list = Cli({"schedule"});
  EXPECT_EQ(list.exit_status, 0);
  EXPECT_EQ(list.out, name_ + "\tweekly Tue 01:15\n");
  EXPECT_NE(Cli({"show", name_}).out.find("\n  Schedule: weekly Tue 01:15\n"), std::string::npos);

  EXPECT_EQ(Cli({"schedule", name_, "off"}).out, name_ + ": schedule removed\n");
  EXPECT_FALSE(std::filesystem::exists(Unit(".timer")));
  EXPECT_FALSE(std::filesystem::exists(Unit(".service")));
  EXPECT_NE(Cli({"show", name_}).out.find("\n  Schedule: none\n"), std::string::npos);
}

TEST_F(CliSchedule, UnknownTasksAndBadSchedulesAreRefusedWithoutWritingUnits) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"schedule", "Nothing", "daily", "02:00"},
        {"schedule", name_, "daily", "25:00"},
        {"schedule", name_, "weekly", "someday", "02:00"},
        {"schedule", name_, "monthly"}}) {
    const ProgramResult result = Cli(arguments);
    EXPECT_EQ(result.exit_status, 2) << arguments[2];
    EXPECT_FALSE(result.err.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "config/systemd"));
}

// Units are named after the task's own spelling: with tasks "Daily" and
// "daily", each name gets its own units, and a spelling that matches both
// only without regard to case writes none.
TEST_F(CliSchedule, TheTaskOfTheExactNameIsScheduledAndAnAmbiguousNameIsRefused) {
  WriteAll(dir_ / "home/Task/Daily.task", "[Task]\nName=Daily\nType=1\nSource=/a\n");
  WriteAll(dir_ / "home/Task/daily.task", "[Task]\nName=daily\nType=1\nSource=/a\n");
  const std::filesystem::path units = dir_ / "config/systemd/user";
  ASSERT_EQ(Cli({"schedule", "Daily", "daily", "02:00"}).exit_status, 0);
  EXPECT_TRUE(std::filesystem::exists(units / "orvandel-Daily.timer"));
  EXPECT_FALSE(std::filesystem::exists(units / "orvandel-daily.timer"));
  const ProgramResult refused = Cli({"schedule", "DAILY", "daily", "03:00"});
  EXPECT_EQ(refused.exit_status, 2);
  EXPECT_NE(refused.err.find("Daily"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("daily"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(units / "orvandel-DAILY.timer"));
  EXPECT_EQ(Cli({"schedule", "DAILY", "off"}).exit_status, 2);
  EXPECT_TRUE(std::filesystem::exists(units / "orvandel-Daily.timer"));
}

// A stand-in systemctl on PATH records how it was called: the timer is
// enabled and started by its escaped unit name, and the next run comes from it.
TEST_F(CliSchedule, WithAUserManagerEnablesAndDisablesTheTimer) {
  unsetenv("ORVANDEL_SYSTEMCTL");
  const std::string log = dir_ / "systemctl.log";
  WriteAll(dir_ / "bin/systemctl",
           "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\" >> '" + log + "'; done\necho >> '" + log +
               "'\n[ \"$2\" = show ] && echo 'Tue 2026-12-15 01:15:00 UTC'\nexit 0\n");
  chmod((dir_ / "bin/systemctl").c_str(), 0755);
  const std::string path = std::getenv("PATH");
  setenv("PATH", (dir_ / "bin:" + path).c_str(), 1);

  const ProgramResult set = Cli({"schedule", name_, "daily", "01:15"});
  const ProgramResult list = Cli({"schedule"});
  const ProgramResult off = Cli({"schedule", name_, "off"});
  setenv("PATH", path.c_str(), 1);

  EXPECT_EQ(set.exit_status, 0) << set.err;
  EXPECT_EQ(set.out.find("crontab"), std::string::npos);
  EXPECT_EQ(list.out, name_ + "\tdaily 01:15\tnext: Tue 2026-12-15 01:15:00 UTC\n");
  EXPECT_EQ(off.exit_status, 0);
  const std::string timer = "orvandel-Night\\x20100\\x25\\x20\\x22safe\\x22.timer";
  EXPECT_EQ(ReadAll(log),
            "[--user][show-environment]\n[--user][daemon-reload]\n[--user][enable][--now][" + timer + "]\n"
            "[--user][show-environment]\n[--user][show][--property=NextElapseUSecRealtime][--value][" + timer + "]\n"
            "[--user][show-environment]\n[--user][disable][--now][" + timer + "]\n[--user][daemon-reload]\n");
}

}  // namespace
