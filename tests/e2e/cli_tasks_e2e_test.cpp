/*
 * Runs the orvandel-cli binary end to end against a scratch home folder. One test lists and shows
 * a task written as a .task file, and checks the statuses for unknown names and the help text. The
 * other sets a task's password from a file or the ORVANDEL_PASSWORD variable and reads it back
 * from the task file. Each command is its own process, so only its exit status, output and files
 * are checked.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "tasks/backup_task.h"
#include "tasks/password.h"

namespace {

using orvtest::ProgramResult;
using orvtest::RunProgram;
using orvtest::ScratchDir;
using orvtest::WriteAll;

// Puts the CLI binary's path in front as the program to run, so callers pass only the command and
// its arguments.
ProgramResult Cli(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), ORVANDEL_CLI_BINARY);
  return RunProgram(arguments);
}

TEST(CliTasks, ListsAndShowsTheTasksOfTheHomeFolder) {
  ScratchDir dir;
  WriteAll(dir / "home/Task/Daily.task", "[Task]\nName=Daily\nType=2\nSource=/a;/b\nLastBackup=2026/12/01 01:00:00\n");
  const ProgramResult list = Cli({"tasks"});
  EXPECT_EQ(list.exit_status, 0);
  EXPECT_EQ(list.out, "Daily\tミラーリング＋世代管理\t2026/12/01 01:00:00\n");
  // The lower-case name still finds the task named Daily, so the lookup ignores case; an unknown
  // task and an unknown command both end with status 2.
  const ProgramResult show = Cli({"show", "daily"});
  EXPECT_EQ(show.exit_status, 0);
  EXPECT_NE(show.out.find("[概要]\n  タスク名: Daily\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("  バックアップ元: /a\n      /b\n"), std::string::npos) << show.out;
  EXPECT_EQ(Cli({"show", "Nothing"}).exit_status, 2);
  EXPECT_EQ(Cli({"frobnicate"}).exit_status, 2);
  const ProgramResult help = Cli({"--help"});
  EXPECT_NE(help.out.find("set-password TASK"), std::string::npos);
  EXPECT_NE(help.out.find("パスワード"), std::string::npos);
  EXPECT_NE(help.out.find("4 to 49 characters"), std::string::npos);
}

TEST(CliTasks, SetPasswordTakesItFromAFileOrTheEnvironmentWithTheEditorsRules) {
  ScratchDir dir;
  WriteAll(dir / "home/Task/Daily.task", "[Task]\nName=Daily\nType=1\nEncryption=1\n");
  // Reads the task file afresh on each call, so it sees what the last CLI process wrote, and
  // unscrambles the stored password with the same key every time.
  const auto stored = [&dir] {
    tasks::BackupTask task;
    tasks::LoadTask(dir / "home/Task/Daily.task", task);
    return tasks::UnscramblePassword(task.Password, 0x5A37C2910E6BF438ull);
  };
  // Only the first line is taken, with its surrounding spaces trimmed, so this stores "from file".
  WriteAll(dir / "pw", "  from file  \nsecond line\n");
  EXPECT_EQ(Cli({"set-password", "Daily", "--password-file", dir / "pw"}).exit_status, 0);
  EXPECT_EQ(stored(), "from file");

  setenv("ORVANDEL_PASSWORD", "環境変数のパスワード", 1);
  EXPECT_EQ(Cli({"set-password", "Daily"}).exit_status, 0);
  EXPECT_EQ(stored(), "\x8a\xc2\x8b\xab\x95\xcf\x90\x94\x82\xcc\x83\x70\x83\x58\x83\x8f\x81\x5b\x83\x68");

  const struct {
    std::string password;
    std::string message;
  } refused[] = {
      {"abc", "パスワードは4～49文字の範囲で入力してください。\n"},
      {std::string(50, 'x'), "パスワードは4～49文字の範囲で入力してください。\n"},
      {"   ", "パスワードを入力してください。\n"},
      // Code page 932 has no ñ, ú or Hangul: they would all become '?'.
      {"ñandú", std::string(tasks::kPasswordCharactersMessage) + "\n"},
      {"비밀번호입니다", std::string(tasks::kPasswordCharactersMessage) + "\n"},
  };
  for (const auto& c : refused) {
    setenv("ORVANDEL_PASSWORD", c.password.c_str(), 1);
    const ProgramResult result = Cli({"set-password", "Daily"});
    EXPECT_EQ(result.exit_status, 1) << c.password;
    EXPECT_EQ(result.err, c.message) << c.password;
  }
  unsetenv("ORVANDEL_PASSWORD");
  // No terminal, no file, no variable: nothing is stored.
  const ProgramResult none = Cli({"set-password", "Daily"});
  EXPECT_EQ(none.exit_status, 1);
  // The bytes stored by the variable's run are still there: neither the refused passwords nor this
  // run without any source replaced them.
  EXPECT_EQ(stored(), "\x8a\xc2\x8b\xab\x95\xcf\x90\x94\x82\xcc\x83\x70\x83\x58\x83\x8f\x81\x5b\x83\x68");
}

}  // namespace
