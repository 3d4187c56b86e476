#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "platform/session/desktop_entry.h"
#include "support/scratch_dir.h"
#include "tasks/task_store.h"

namespace tasks {
namespace {

using orvtest::ReadAll;
using orvtest::ScratchDir;
using orvtest::WriteAll;
namespace fs = std::filesystem;

BackupTask Named(const std::string& name, const std::string& description = "") {
  BackupTask task = NewTaskDefaults();
  task.Name = name;
  task.Description = description;
  return task;
}

// A task file whose Name is not its file name (renamed by hand, or a name
// that differs only in case) is written back into that file: a run never
// leaves a second file holding the same task.
TEST(TaskStore, ATaskIsSavedReloadedAndDeletedThroughTheFileItCameFrom) {
  ScratchDir dir;
  WriteAll(dir / "Task/Backup.task", "[Task]\nName=Daily\n");
  WriteAll(dir / "Task/weekly.task", "[Task]\nName=Weekly\n");
  WriteAll(dir / "Task/notes.txt", "ignored");
  TaskStore store;
  store.OpenStore(dir / "Task");
  ASSERT_EQ(store.size(), 2u);
  for (size_t i = 0; i < store.size(); ++i) {
    store.at(i).LastBackup = "2026/12/14 10:00:00";
    EXPECT_TRUE(store.SaveTaskFields(store.at(i), kRunFields)) << store.at(i).Name;
  }
  for (const char* file : {"Backup.task", "weekly.task"}) {
    BackupTask saved;
    ASSERT_TRUE(LoadTask(dir / ("Task/" + std::string(file)), saved));
    EXPECT_EQ(saved.LastBackup, "2026/12/14 10:00:00") << file;
  }
  EXPECT_FALSE(fs::exists(dir / "Task/Daily.task"));
  EXPECT_FALSE(fs::exists(dir / "Task/Weekly.task"));

  // The editor saves a copy of the task, not the store's own record.
  BackupTask copy = store.at(0);
  copy.Description = "edited";
  EXPECT_TRUE(store.SaveTaskFields(copy, kAllFields & ~kRunFields));
  BackupTask reloaded = store.at(0);
  reloaded.Description.clear();
  EXPECT_TRUE(store.ReloadTask(reloaded));
  EXPECT_EQ(reloaded.Description, "edited");

  store.OpenStore(dir / "Task");
  ASSERT_EQ(store.size(), 2u);
  ASSERT_TRUE(store.DeleteTask(store.at(0).Name == "Daily" ? 0 : 1));
  EXPECT_FALSE(fs::exists(dir / "Task/Backup.task"));
  EXPECT_TRUE(fs::exists(dir / "Task/weekly.task"));
}

// A FIFO (or a folder) named like a task file would block every program
// that opens the task folder: only regular files are read. The store is
// opened in a child process that an alarm ends, so that a regression fails
// instead of hanging.
TEST(TaskStore, OnlyRegularFilesAreReadAsTasks) {
  ScratchDir dir;
  WriteAll(dir / "Task/Daily.task", "[Task]\nName=Daily\n");
  ASSERT_EQ(::mkfifo((dir / "Task/fifo.task").c_str(), 0600), 0);
  fs::create_directory(dir / "Task/folder.task");
  fs::create_symlink(dir / "Task/fifo.task", dir / "Task/link.task");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(30);
    TaskStore store;
    store.OpenStore(dir / "Task");
    BackupTask task;
    const bool fifo_read = LoadTask(dir / "Task/fifo.task", task);
    ::_exit(store.size() == 1 && store.at(0).Name == "Daily" && !fifo_read ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "opening the task folder blocked on the FIFO";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a FIFO or a folder was taken for a task";
}

TEST(TaskStore, AnUnreadableFileStillGivesAnEntry) {
  ScratchDir dir;
  WriteAll(dir / "Task/junk.task", std::string("\0\xFF\xFE\x01", 4));
  TaskStore store;
  store.OpenStore(dir / "Task");
  ASSERT_EQ(store.size(), 1u);
  EXPECT_EQ(store.at(0).Name, "");
}

TEST(TaskStore, NamesThatCannotBeFileNamesNeverWriteOutsideTheFolder) {
  ScratchDir dir;
  fs::create_directories(dir / "Task");
  for (const char* name : {"", ".", "..", "../escape", "a/b"}) EXPECT_FALSE(IsValidTaskName(name)) << name;
  EXPECT_FALSE(IsValidTaskName(std::string("a\0b", 3)));
  EXPECT_TRUE(IsValidTaskName("日次 \"x\" 100%;"));

  TaskStore store;
  std::vector<std::string> log;
  store.SetLogSink([&log](const std::string& line) { log.push_back(line); });
  store.OpenStore(dir / "Task");
  EXPECT_FALSE(store.AddTask(Named("../escape")));
  // A hand-edited file can carry any name: its save is skipped and logged.
  WriteAll(dir / "Task/evil.task", "[Task]\nName=../../escape\n");
  store.OpenStore(dir / "Task");
  EXPECT_FALSE(store.SaveTaskFields(store.at(0), kAllFields));
  const auto refused = store.LockRun(store.at(0));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), plat::ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(fs::exists(dir / "escape.task"));
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.task"));
  ASSERT_EQ(log.size(), 1u);
}

TEST(TaskStore, AddRefusesAnExistingFileAndDeleteRemovesFileThenTask) {
  ScratchDir dir;
  TaskStore store;
  fs::create_directories(dir / "Task");
  store.OpenStore(dir / "Task");
  ASSERT_TRUE(store.AddTask(Named("Daily", "毎日")));
  EXPECT_TRUE(fs::exists(dir / "Task/Daily.task"));
  EXPECT_FALSE(store.AddTask(Named("Daily")));
  EXPECT_FALSE(store.DeleteTask(1));
  ASSERT_TRUE(store.DeleteTask(0));
  EXPECT_EQ(store.size(), 0u);
  EXPECT_FALSE(fs::exists(dir / "Task/Daily.task"));
  // The launcher file lists no task any more.
  EXPECT_EQ(ReadAll(plat::LauncherFilePath()).find("[Desktop Action"), std::string::npos);
}

// Names that differ only in case would make every lookup by name
// ambiguous: a new task may not take one, whether the other task is in
// this store, in a file another program added since, or in a file whose
// own name is another spelling.
TEST(TaskStore, ANewNameThatDiffersFromATaskOnlyInCaseIsRefused) {
  ScratchDir dir;
  WriteAll(dir / "Task/renamed.task", "[Task]\nName=Monthly\n");
  TaskStore store;
  store.OpenStore(dir / "Task");
  ASSERT_TRUE(store.AddTask(Named("Excl")));
  ASSERT_TRUE(store.AddTask(Named("Ärger")));
  WriteAll(dir / "Task/Other.task", "[Task]\nName=Other\n");  // another program's
  for (const char* name : {"Excl", "excl", "EXCL", "ärger", "ÄRGER", "other", "MONTHLY", "Renamed"}) {
    EXPECT_FALSE(store.IsNameAvailable(name)) << name;
    EXPECT_FALSE(store.AddTask(Named(name))) << name;
  }
  for (const char* name : {"Excl2", "Arger", "Weekly"}) EXPECT_TRUE(store.IsNameAvailable(name)) << name;
  EXPECT_FALSE(fs::exists(dir / "Task/excl.task"));
  EXPECT_EQ(store.size(), 3u);
}

TEST(TaskStore, ATaskWhoseFileCannotBeDeletedIsKept) {
  ScratchDir dir;
  TaskStore store;
  fs::create_directories(dir / "Task");
  store.OpenStore(dir / "Task");
  ASSERT_TRUE(store.AddTask(Named("Daily")));
  fs::remove(dir / "Task/Daily.task");
  EXPECT_FALSE(store.DeleteTask(0));
  EXPECT_EQ(store.size(), 1u);
}

TEST(TaskStore, LauncherActionsFollowStoreOrderAndTitles) {
  ScratchDir dir;
  TaskStore store;
  fs::create_directories(dir / "Task");
  store.OpenStore(dir / "Task");
  store.AddTask(Named("Daily", "毎日"));
  store.AddTask(Named("Weekly"));
  const std::string file = ReadAll(plat::LauncherFilePath());
  const size_t first = file.find("Name=Daily - 毎日\n");
  const size_t second = file.find("Name=Weekly\n");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_NE(file.find(" /p \"task=\\\\\"Weekly\\\\\"\"\n"), std::string::npos) << file;
}

TEST(TaskStore, ARunLockIsHeldByOneRunOfATaskAtATime) {
  ScratchDir dir;
  TaskStore store;
  fs::create_directories(dir / "Task");
  store.OpenStore(dir / "Task");
  ASSERT_TRUE(store.AddTask(Named("Daily")));
  ASSERT_TRUE(store.AddTask(Named("Weekly")));
  auto first = store.LockRun(store.at(0));
  ASSERT_TRUE(first);
  TaskStore other;  // another program on the same folder
  other.OpenStore(dir / "Task");
  const auto busy = other.LockRun(other.at(0));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().code(), plat::ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(other.LockRun(other.at(1)));
  first->Release();
  EXPECT_TRUE(other.LockRun(other.at(0)));
  // Lock files are never taken for tasks.
  other.OpenStore(dir / "Task");
  EXPECT_EQ(other.size(), 2u);
}

// A deleted task's run lock file goes with it, unless a run holds the lock.
TEST(TaskStore, DeletingATaskRemovesItsRunLockUnlessARunHoldsIt) {
  ScratchDir dir;
  TaskStore store;
  fs::create_directories(dir / "Task");
  store.OpenStore(dir / "Task");
  ASSERT_TRUE(store.AddTask(Named("Daily")));
  ASSERT_TRUE(store.AddTask(Named("Weekly")));
  ASSERT_TRUE(store.LockRun(store.at(0)));  // a finished run leaves Daily.lock
  TaskStore running;                        // a run of Weekly in another program
  running.OpenStore(dir / "Task");
  auto weekly_run = running.LockRun(running.at(1));
  ASSERT_TRUE(weekly_run);

  ASSERT_TRUE(store.DeleteTask(0));
  EXPECT_FALSE(fs::exists(dir / "Task/Daily.lock"));
  ASSERT_TRUE(store.DeleteTask(0));
  EXPECT_FALSE(fs::exists(dir / "Task/Weekly.task"));
  EXPECT_TRUE(fs::exists(dir / "Task/Weekly.lock"));
  EXPECT_FALSE(store.LockRun(Named("Weekly")));  // still that run's
}

TEST(TaskStore, OpeningTheStoreLeavesTheLauncherAlone) {
  ScratchDir dir;
  WriteAll(dir / "Task/a.task", "[Task]\nName=Daily\n");
  TaskStore store;
  store.OpenStore(dir / "Task");
  EXPECT_FALSE(fs::exists(plat::LauncherFilePath()));
  store.UpdateJumpList();
  EXPECT_TRUE(fs::exists(plat::LauncherFilePath()));
}

// The name a person types: exactly the task's name, else the one task whose
// name differs from it only in case; several candidates are named, none taken.
TEST(TaskStore, FindTaskTakesTheExactNameElseTheOnlyOneThatDiffersInCase) {
  ScratchDir dir;
  WriteAll(dir / "Task/Daily.task", "[Task]\nName=Daily\n");
  WriteAll(dir / "Task/daily.task", "[Task]\nName=daily\n");
  WriteAll(dir / "Task/Weekly.task", "[Task]\nName=Weekly\n");
  WriteAll(dir / "Task/a.task", "[Task]\nName=Twice\n");
  WriteAll(dir / "Task/b.task", "[Task]\nName=Twice\n");
  WriteAll(dir / "Task/ae.task", "[Task]\nName=Ärger\n");
  TaskStore store;
  store.OpenStore(dir / "Task");
  const struct {
    const char* name;
    const char* finds;  // nullptr: none
    std::vector<std::string> named;  // the candidates an ambiguity names
  } cases[] = {
      {"Daily", "Daily", {}},
      {"daily", "daily", {}},
      {"WEEKLY", "Weekly", {}},
      {"ärger", "Ärger", {}},
      {"Nothing", nullptr, {}},
      {"DAILY", nullptr, {"Daily (Daily.task)", "daily (daily.task)"}},
      {"Twice", nullptr, {"Twice (a.task)", "Twice (b.task)"}},
  };
  for (const auto& c : cases) {
    const TaskMatch match = store.FindTask(c.name);
    if (c.finds) {
      ASSERT_GE(match.index, 0) << c.name;
      EXPECT_EQ(store.at(static_cast<size_t>(match.index)).Name, c.finds);
    } else {
      EXPECT_EQ(match.index, -1) << c.name;
    }
    EXPECT_EQ(match.ambiguity.empty(), c.named.empty()) << c.name;
    if (!c.named.empty()) {
      EXPECT_EQ(match.ambiguity.rfind(kAmbiguousTaskName, 0), 0u) << match.ambiguity;
    }
    for (const std::string& named : c.named)
      EXPECT_NE(match.ambiguity.find(named), std::string::npos) << match.ambiguity;
  }
  // Two files of one name: neither is written for it.
  std::vector<std::string> log;
  store.SetLogSink([&log](const std::string& line) { log.push_back(line); });
  BackupTask twice = Named("Twice");
  EXPECT_FALSE(store.SaveTaskFields(twice, kAllFields));
  EXPECT_NE(store.WhyRunCannotBeRecorded(twice), "");
  EXPECT_FALSE(fs::exists(dir / "Task/Twice.task"));
  ASSERT_EQ(log.size(), 1u);
}

}  // namespace
}  // namespace tasks
