// Runs that overlap -- another task's run, orvandel-cli, or a second run of
// the same task started while the first is stopped in the middle of its
// work -- and working folders the program did not make.

#include <cstdlib>

#include <gtest/gtest.h>

#include "folder_task.h"
#include "platform/session/desktop_entry.h"
#include "tasks/backup_task.h"

namespace {

using namespace orvtest;

// Two tasks in one scratch home. The 3000 one-byte files added to T's source make its run long
// enough to be stopped while its catalog is open. U includes every file attribute and is short
// enough to run whole in that pause.
class ConcurrentRuns : public ::testing::Test {
 protected:
  // Task T mirrors a source of many small files (long enough a run to be
  // stopped in), task U backs up a small one into its own destination.
  void SetUp() override {
    FolderTask t = SmallSourceTask(dir_);
    t.type = 1;
    for (int i = 0; i < 3000; ++i) WriteAll(dir_ / ("src/many/f" + std::to_string(i)), "m");
    WriteFolderTask(dir_, t);
    WriteAll(dir_ / "u-src/u.txt", "u");
    fs::create_directories(dir_ / "u-dst");
    WriteAll(dir_ / "home/Task/U.task", "[Task]\nName=U\nType=2\nSource=" + dir_ / "u-src" +
                                            "\nDestination=" + dir_ / "u-dst" +
                                            "\n[Include]\nFileAttributes=ffffffff\n");
  }

  // Runs T and calls `meanwhile` while T is stopped with its catalog open.
  ProgramResult RunTWhile(const std::function<void()>& meanwhile) {
    bool stopped = false;
    // The run is stopped once a catalog file exists below home/Temp, and `meanwhile` is called
    // while it waits; `stopped` stays false if the run ended before that predicate was ever true.
    ProgramResult result = RunProgramStoppedWhile(
        {ORVANDEL_BINARY, "/r", "task=T"}, [this] { return !CatalogFiles().empty(); }, meanwhile,
        stopped);
    if (!stopped) ADD_FAILURE() << "the run of T ended before it could be stopped";
    return result;
  }

  // The run catalogs below the working folder.
  std::vector<fs::path> CatalogFiles() const {
    std::vector<fs::path> found;
    // The error code keeps a missing home/Temp, as before a run makes it, from throwing: the loop
    // then yields an empty list, and any later error also ends it.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dir_ / "home/Temp", error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
      if (it->path().filename().string().starts_with("DB")) found.push_back(it->path());
    return found;
  }

  // Loaded from disk on every call, so each check sees what the last process wrote.
  tasks::BackupTask Task(const std::string& name) const {
    tasks::BackupTask task;
    tasks::LoadTask(dir_ / ("home/Task/" + name + ".task"), task);
    return task;
  }

  ScratchDir dir_;
};

TEST_F(ConcurrentRuns, AnotherTasksRunAndAPasswordSavedDuringARunAreKept) {
  std::vector<fs::path> catalogs_during;
  const ProgramResult t = RunTWhile([&] {
    // Taken before U runs, so the comparison below shows that U left T's catalog files exactly as
    // they were.
    catalogs_during = CatalogFiles();
    const ProgramResult u = RunProgram({ORVANDEL_BINARY, "/r", "task=U"});
    EXPECT_EQ(u.exit_status, 0) << u.out << u.err;
    setenv("ORVANDEL_PASSWORD", "changed during the run", 1);
    const ProgramResult cli = RunProgram({ORVANDEL_CLI_BINARY, "set-password", "T"});
    unsetenv("ORVANDEL_PASSWORD");
    EXPECT_EQ(cli.exit_status, 0) << cli.err;
    // U's run neither deleted nor shared T's catalog.
    EXPECT_EQ(CatalogFiles(), catalogs_during);
  });
  EXPECT_EQ(t.exit_status, 0) << t.out << t.err;
  EXPECT_EQ(FilesBelow(dir_ / "dst/T").size(), 3002u);
  // T's run ended after the password was set, yet the password is still in the file; U's recorded
  // values also survived T's end-of-run write, and no catalog is left once T is done.
  EXPECT_NE(Task("T").Password, "");     // set-password was not undone
  EXPECT_NE(Task("T").LastBackup, "");
  EXPECT_NE(Task("U").LastBackup, "");   // nor U's run
  EXPECT_NE(Task("U").LastGeneration, "");
  EXPECT_TRUE(CatalogFiles().empty());
}

TEST_F(ConcurrentRuns, ASecondRunOfARunningTaskIsRefusedAndChangesNothing) {
  const ProgramResult t = RunTWhile([&] {
    // A second run of T while the first is stopped ends with status 6 and the already-running
    // message on standard error, and writes nothing to standard output; the first run still copies
    // every file.
    const ProgramResult second = RunProgram({ORVANDEL_BINARY, "/r", "task=T"});
    EXPECT_EQ(second.exit_status, 6);
    EXPECT_NE(second.err.find("タスクは既に実行中です"), std::string::npos) << second.err;
    EXPECT_EQ(second.out, "");
  });
  EXPECT_EQ(t.exit_status, 0) << t.out << t.err;
  EXPECT_EQ(FilesBelow(dir_ / "dst/T").size(), 3002u);
  // Once the first has ended the task runs again.
  EXPECT_EQ(RunProgram({ORVANDEL_BINARY, "/r", "task=T"}).exit_status, 0);
}

TEST(WorkingFolder, AWorkingFolderHoldingFilesRefusesTheRunAndKeepsThem) {
  ScratchDir dir;
  WriteFolderTask(dir, SmallSourceTask(dir));
  WriteAll(dir / "documents/letter.txt", "keep me");
  // The working folder is pointed at a folder that already holds a file; the run must end with
  // status 1 and leave both that file and an empty destination.
  WriteAll(dir / "home/Data/Orvandel.ini", "[Orvandel]\nTempDir=" + dir / "documents" + "\n");
  const ProgramResult run = RunTask();
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("作業フォルダが空ではありません。"), std::string::npos) << run.err;
  EXPECT_EQ(ReadAll(dir / "documents/letter.txt"), "keep me");
  EXPECT_EQ(FilesBelow(dir / "documents"), std::vector<std::string>{"letter.txt"});
  EXPECT_TRUE(FilesBelow(dir / "dst").empty());
}

TEST(HostileTaskFile, AValueNoRunMayUseStopsTheRunBeforeItWritesAnything) {
  ScratchDir dir;
  FolderTask task = SmallSourceTask(dir);
  task.extra_task["LastBackup"] = "2026/01/01 00:00:00";
  WriteFolderTask(dir, task);
  // A LastGeneration value that leads out of the destination is appended in a [Mirror] section;
  // the run ends with status 7, names the value, creates no dst/T and keeps the earlier
  // LastBackup.
  WriteAll(dir / "home/Task/T.task",
           ReadAll(dir / "home/Task/T.task") + "[Mirror]\nLastGeneration=../../src\n");
  const ProgramResult run = RunTask();
  EXPECT_EQ(run.exit_status, 7);
  EXPECT_NE(run.err.find("LastGeneration=../../src"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir / "dst/T"));
  EXPECT_EQ(TaskValue(dir, "LastBackup"), "2026/01/01 00:00:00");
}

TEST(Launcher, ReadOnlyCommandsWriteNothingAndTheLauncherAlwaysNamesOrvandel) {
  ScratchDir dir;
  WriteFolderTask(dir, SmallSourceTask(dir));
  const std::string task_file = ReadAll(dir / "home/Task/T.task");
  // The read-only commands must leave no launcher, keep the task file byte for byte and leave
  // home/Temp empty; the launcher is checked only after a run and a set-password, and its Exec
  // line names orvandel, never orvandel-cli.
  EXPECT_EQ(RunProgram({ORVANDEL_CLI_BINARY, "tasks"}).exit_status, 0);
  EXPECT_EQ(RunProgram({ORVANDEL_CLI_BINARY, "show", "T"}).exit_status, 0);
  const std::string launcher = dir / "xdg-data/applications/orvandel.desktop";
  EXPECT_FALSE(fs::exists(launcher));
  EXPECT_EQ(ReadAll(dir / "home/Task/T.task"), task_file);
  EXPECT_TRUE(FilesBelow(dir / "home/Temp").empty());
  EXPECT_EQ(RunTask().exit_status, 0);
  setenv("ORVANDEL_PASSWORD", "a password", 1);
  EXPECT_EQ(RunProgram({ORVANDEL_CLI_BINARY, "set-password", "T"}).exit_status, 0);
  unsetenv("ORVANDEL_PASSWORD");
  const std::string text = ReadAll(launcher);
  EXPECT_NE(text.find("Exec=" ORVANDEL_BINARY "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("orvandel-cli"), std::string::npos) << text;
}

}  // namespace

namespace {

using namespace orvtest;

TEST(NamesShown, AFileNameWithALineBreakCannotForgeSummaryOrLogLines) {
  ScratchDir dir;
  FolderTask task = SmallSourceTask(dir);
  task.type = 1;
  // The file name carries a line break followed by text shaped like a run's summary line.
  const std::string forged = "x\nT: completed: 1 files, 0 bytes, 0 skipped, 00:00:00";
  WriteAll(dir / ("src/" + forged), "held by another program");
  WriteFolderTask(dir, task);
  // Holding the file makes the run skip it, so its name is printed in a skip line; without a lease
  // that cannot be provoked and the test is skipped.
  const LockedFile held(dir / ("src/" + forged));
  if (!held.Valid()) GTEST_SKIP() << "no lease could be taken on the file";
  const ProgramResult run = RunTask();
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // One line for the skipped file, one for the run.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;
  // The line break in the name appears as a backslash and an n, so standard output holds just the
  // skip line and the real summary, and the log never holds the raw name.
  EXPECT_NE(run.out.find("/src/x\\nT: completed: 1 files"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nT: completed with skipped files: "), std::string::npos) << run.out;
  const std::string log = AllLogs(dir);
  EXPECT_NE(log.find("/src/x\\nT: completed"), std::string::npos) << log;
  EXPECT_EQ(log.find(forged), std::string::npos) << log;
}

}  // namespace
