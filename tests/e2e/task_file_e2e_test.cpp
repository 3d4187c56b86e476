// What the task files and the settings file give a run: names that differ
// only in case, values written in quotes, relative sources, the password key,
// and a task folder the run cannot write its record into.

#include <gtest/gtest.h>

#include "folder_task.h"
#include "support/run_as.h"
#include "tasks/backup_task.h"
#include "tasks/password.h"

namespace {

using namespace orvtest;

constexpr std::uint64_t kDefaultKey = 0x5A37C2910E6BF438ull;

ProgramResult Cli(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), ORVANDEL_CLI_BINARY);
  return RunProgram(arguments);
}

tasks::BackupTask Load(const std::string& file) {
  tasks::BackupTask task;
  tasks::LoadTask(file, task);
  return task;
}

void WriteSettings(const ScratchDir& dir, const std::string& lines) {
  WriteAll(dir / "home/Data/Orvandel.ini", "[Orvandel]\n" + lines + "\n");
}

// Every command that names a task takes the task of exactly that name, and
// refuses a name that matches several only without regard to case.
TEST(TaskFiles, CommandsTakeTheTaskOfTheExactNameAndRefuseAnAmbiguousOne) {
  ScratchDir dir;
  WriteAll(dir / "home/Task/Daily.task", "[Task]\nName=Daily\nType=1\nEncryption=1\n");
  WriteAll(dir / "home/Task/daily.task", "[Task]\nName=daily\nType=1\nEncryption=1\n");
  WriteAll(dir / "pw", "password1\n");
  const ProgramResult set = Cli({"set-password", "Daily", "--password-file", dir / "pw"});
  EXPECT_EQ(set.exit_status, 0) << set.err;
  EXPECT_EQ(tasks::UnscramblePassword(Load(dir / "home/Task/Daily.task").Password, kDefaultKey), "password1");
  EXPECT_EQ(Load(dir / "home/Task/daily.task").Password, "");

  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{ORVANDEL_CLI_BINARY, "set-password", "DAILY", "--password-file", dir / "pw"},
        {ORVANDEL_CLI_BINARY, "show", "DAILY"},
        {ORVANDEL_CLI_BINARY, "check", "DAILY"},
        {ORVANDEL_BINARY, "/r", "task=DAILY"}}) {
    const ProgramResult refused = RunProgram(arguments);
    EXPECT_EQ(refused.exit_status, 2) << arguments[1];
    EXPECT_NE(refused.err.find("Daily"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("daily"), std::string::npos) << refused.err;
  }
  EXPECT_EQ(Load(dir / "home/Task/daily.task").Password, "");
}

TEST(TaskFiles, QuotedValuesAreReadWithoutTheirQuotes) {
  ScratchDir dir;
  FolderTask task = SmallSourceTask(dir);
  task.type = 1;
  task.source = "\"" + task.source + "\"";
  task.destination = "'" + task.destination + "'";
  WriteFolderTask(dir, task);
  const ProgramResult result = RunTask();
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(ReadAll(dir / "dst/T/src/a.txt"), "alpha");
}

TEST(TaskFiles, ARelativeSourceIsRefusedLikeARelativeDestination) {
  ScratchDir dir;
  FolderTask task = SmallSourceTask(dir);
  task.source = "src";
  WriteFolderTask(dir, task);
  const ProgramResult result = RunTask();
  EXPECT_EQ(result.exit_status, 7);
  EXPECT_EQ(result.err, "タスクの設定に不正な値があるため実行できません (the task file holds a value no run may use): "
                        "Source=src\n");
  EXPECT_TRUE(fs::is_empty(dir / "dst"));
}

// A key that is not what the installation was told to use never scrambles
// or unscrambles a password: a password scrambled under the default would
// stop opening the backups the day the user corrects the key.
TEST(TaskFiles, APasswordKeyIsTakenInBothFormsAndAMalformedOneIsRefused) {
  ScratchDir dir;
  WriteAll(dir / "pw", "password1\n");
  WriteAll(dir / "home/Task/Q.task", "[Task]\nName=Q\nType=1\nEncryption=1\n");
  WriteSettings(dir, "PasswordKey=00 11 22 33 44 55 66 77");
  ASSERT_EQ(Cli({"set-password", "Q", "--password-file", dir / "pw"}).exit_status, 0);
  EXPECT_EQ(tasks::UnscramblePassword(Load(dir / "home/Task/Q.task").Password, 0x0011223344556677ull),
            "password1");

  const std::string stored = Load(dir / "home/Task/Q.task").Password;
  for (const char* key :
       {"0x5A37C2910E6BF438", "5A37C2910E6BF43", "5A 37 C2 91 0E 6B F4", "5A37C2910E6BF43G"}) {
    WriteSettings(dir, std::string("PasswordKey=") + key);
    const ProgramResult set = Cli({"set-password", "Q", "--password-file", dir / "pw"});
    EXPECT_EQ(set.exit_status, 1) << key;
    EXPECT_NE(set.err.find(std::string("PasswordKey=") + key), std::string::npos) << set.err;
    EXPECT_EQ(Load(dir / "home/Task/Q.task").Password, stored) << key;
  }

  FolderTask task = SmallSourceTask(dir);
  task.type = 1;
  task.encryption = 1;
  task.extra_task["Password"] = tasks::ScramblePassword("password1", kDefaultKey);
  WriteFolderTask(dir, task);
  WriteSettings(dir, "PasswordKey=0x5A37C2910E6BF438");
  const ProgramResult run = RunTask();
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("PasswordKey=0x5A37C2910E6BF438"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_empty(dir / "dst"));
}

// Root writes anywhere: the runs are made by an ordinary user, who owns the
// home folder and whose task folder became read-only after a first run.
TEST(TaskFiles, ARunThatCannotRecordItselfInTheTaskFolderDoesNotStart) {
  ORVTEST_REQUIRE_OTHER_USER(user);
  ScratchDir dir;
  WriteFolderTask(dir, SmallSourceTask(dir));
  ASSERT_EQ(RunTask().exit_status, 0);
  const std::string last_generation = TaskValue(dir, "LastGeneration");
  fs::permissions(dir / "home/Task", fs::perms::owner_read | fs::perms::owner_exec);
  ASSERT_TRUE(GiveTree(user, dir.path()));
  const std::string report = dir / "report";
  ASSERT_TRUE(RunAs(user, [&report] {
    const ProgramResult result = RunTask();
    WriteAll(report, std::to_string(result.exit_status) + "\n" + result.out + result.err);
    return true;
  }));
  const std::string outcome = ReadAll(report);
  EXPECT_EQ(outcome.substr(0, 2), "1\n") << outcome;
  EXPECT_NE(outcome.find(dir / "home/Task"), std::string::npos) << outcome;
  EXPECT_EQ(outcome.find("completed"), std::string::npos) << outcome;
  EXPECT_EQ(Generations(dir / "dst/T").size(), 1u);
  EXPECT_EQ(TaskValue(dir, "LastGeneration"), last_generation);
}

}  // namespace
