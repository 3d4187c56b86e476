#pragma once
// FolderBackupJob: the folder backup job, for every task whose Type writes
// to a folder -- 1 mirror, 2 mirror with generations, 4 ZIP archive, 5 QVA
// archive. It keeps run control only: the run options (the task's,
// replaced by the command line's where it gives them), the worker thread
// (while the calling thread refreshes the window once a second), the
// status, cancel and the end of the run with its one outcome. What the run
// writes is the run's output (folder_output.h), chosen once per run from
// the task; the job hands it the file selection's walk.
//
// The window is a JobWindow (Qt dialog, console, or a scripted one in
// tests). The status it shows -- current text, processed count and
// progress -- is kept under the job lock and read with CurrentStatus().
//
// Threads: Run and Cancel on the window's thread; the walk's callbacks on
// the worker; pipeline stages on their own threads.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/job/backup_job.h"
#include "engine/job/job_outcome.h"
#include "folder/folder_run.h"
#include "folder/folder_run_context.h"
#include "tasks/backup_task.h"
#include "tasks/command_line.h"

class JobWindow;

namespace folderjob {

class FolderBackupJob : public BackupJob {
 public:
  // The check boxes of the window.
  struct Options {
    bool confirm = false;
    bool reset_archive = false;
    bool copy_acls = false;
    bool copy_streams = false;
    bool no_hard_links = false;
    bool test_mode = false;
  };

  using Outcome = JobOutcome;
  using RunFacts = JobRunFacts;
  using RunSummary = JobRunSummary;

  struct Status {
    std::string current_text;
    std::int64_t processed = 0;
    int position = 0;
    int range = 0;
  };

  // `command_line` null: opened from the main window, the task's options.
  FolderBackupJob(tasks::BackupTask& task, const tasks::CCommandLine* command_line);

  // The window's caption: the type's prefix and the task's name.
  std::string Caption() const;
  const std::string& TaskName() const { return task_.Name; }
  Options& RunOptions() { return options_; }

  // Presses OK: runs the backup and waits for it, refreshing `window` once
  // a second; shows the end-of-run notice and returns the outcome.
  RunSummary Run(JobWindow& window);
  // The Cancel button while a run is active.
  void Cancel();
  Status CurrentStatus() const;

  // CBackupRoutines: the walk, handed to the run's output.
  void SetProgress(int position, int range) override;
  plat::HRESULT OnBeginBackup(BackupContext& context) override;
  plat::HRESULT OnEndBackup(BackupContext& context, plat::HRESULT result) override;
  plat::HRESULT OnEnterDirectory(BackupContext& context, const plat::fs::FileEntry& entry,
                                 const std::string& source_root, const std::string& folder_name,
                                 const std::string& path) override;
  plat::HRESULT OnLeaveDirectory(BackupContext& context, const plat::fs::FileEntry& entry,
                                 const std::string& source_root, const std::string& folder_name,
                                 const std::string& path) override;
  plat::HRESULT OnFile(BackupContext& context, const plat::fs::FileEntry& entry,
                       const std::string& source_root, const std::string& folder_name,
                       const std::string& path) override;

 protected:
  void ShowStatus(std::string_view text) override;
  plat::HRESULT OnRunOpened(BackupContext& context) override;
  void AddRunFacts(JobRunFacts& facts) const override;

 private:
  RunSummary EndOfRun(JobWindow& window, plat::HRESULT result, std::int64_t elapsed_ms);

  tasks::BackupTask& task_;
  const bool from_command_line_;
  Options options_;
  FolderRunContext context_;
  FolderRun run_;

  mutable std::mutex lock_;  // the job lock: the fields below
  std::string current_text_;
  std::int64_t processed_ = 0;
  int position_ = 0;
  int range_ = 0;
};

}  // namespace folderjob
