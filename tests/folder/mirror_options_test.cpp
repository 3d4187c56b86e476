// The folder job's options at opening: the task's, replaced by the command
// line's only where the command line gives one.

#include <gtest/gtest.h>

#include "folder/folder_backup_job.h"
#include "support/scratch_dir.h"

namespace {

TEST(MirrorOptions, ResetArchiveComesFromTheTaskUnlessTheCommandLineGivesIt) {
  orvtest::ScratchDir scratch;
  tasks::CCommandLine without;  // as the parser leaves an option not given
  tasks::CCommandLine on, off;
  on.reset_archive = 1;
  off.reset_archive = 0;
  const struct {
    std::int32_t task_value;
    const tasks::CCommandLine* command_line;
    bool reset_archive;
  } cases[] = {
      {1, nullptr, true}, {0, nullptr, false}, {1, &without, true},
      {0, &without, false}, {1, &off, false}, {0, &on, true},
  };
  for (const auto& c : cases) {
    tasks::BackupTask task;
    task.Name = "Daily";
    task.Type = tasks::Mirror;
    task.ResetArchiveAttr = c.task_value;
    folderjob::FolderBackupJob job(task, c.command_line);
    EXPECT_EQ(job.RunOptions().reset_archive, c.reset_archive)
        << "task " << c.task_value << ", command line "
        << (c.command_line ? (c.command_line->reset_archive ? "gives it" : "without it") : "none");
  }
}

}  // namespace
