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

TEST(TaskStore, LoadsByNameInsideTheFileAndSavesUnderThatName) {
  ScratchDir dir;
  WriteAll(dir / "Task/Backup.task", "[Task]\nName=Daily\n");
  WriteAll(dir / "Task/notes.txt", "ignored");
  TaskStore store;
  store.OpenStore(dir / "Task");
  ASSERT_EQ(store.size(), 1u);
  EXPECT_EQ(store.at(0).Name, "Daily");
  store.at(0).LastBackup = "2026/12/14 10:00:00";
  EXPECT_TRUE(store.SaveTaskFields(store.at(0), kRunFields));  // the whole task, under its Name
  BackupTask saved;
  ASSERT_TRUE(LoadTask(dir / "Task/Daily.task", saved));
  EXPECT_EQ(saved, store.at(0));
  EXPECT_TRUE(fs::exists(dir / "Task/Backup.task"));
  store.OpenStore(dir / "Task");
  EXPECT_EQ(store.size(), 2u);  // the same task twice, as the files say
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
  EXPECT_FALSE(store.LockRun(store.at(0)).held());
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
  plat::fs::FileLock first = store.LockRun(store.at(0));
  ASSERT_TRUE(first.held());
  TaskStore other;  // another program on the same folder
  other.OpenStore(dir / "Task");
  EXPECT_FALSE(other.LockRun(other.at(0)).held());
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(other.LockRun(other.at(1)).held());
  first.Release();
  EXPECT_TRUE(other.LockRun(other.at(0)).held());
  // Lock files are never taken for tasks.
  other.OpenStore(dir / "Task");
  EXPECT_EQ(other.size(), 2u);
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

TEST(TaskStore, FindTaskIgnoresCaseAndTakesTheLastMatch) {
  ScratchDir dir;
  WriteAll(dir / "Task/a.task", "[Task]\nName=daily\n");
  WriteAll(dir / "Task/b.task", "[Task]\nName=DAILY\n");
  TaskStore store;
  store.OpenStore(dir / "Task");
  ASSERT_EQ(store.size(), 2u);
  const std::ptrdiff_t found = store.FindTask("Daily");
  ASSERT_GE(found, 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(store.FindTask("Nothing"), -1);
}

}  // namespace
}  // namespace tasks
