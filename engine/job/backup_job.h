#pragma once
// BackupJob: the run procedure both jobs share, around their
// CBackupRoutines. A job derives from it, supplies its status texts and its
// own steps, and calls RunBackup on its worker thread:
//
//   1. main window hidden; the task's values checked (tasks::FindInvalidTaskValue);
//      the working folder (made first, for the disc job)
//      checked and this run's own folder made inside it (RunFolder)
//   2. OpenRun; the options stored in the context; the job's OnRunOpened
//   3. without confirmation one executing pass; with confirmation a
//      listing-only pass, the file list, and after "continue" the
//      executing pass (each pass with Cancel enabled, the executing one
//      with a moving bar and a full bar after it)
//   4. the job's OnPassesEnded; "Backup Context Release"; ReleaseRun; the
//      run's own folder removed (before the release for the folder job)
//   5. the run's outcome decided, once (job_outcome.h): from the result, the
//      cancel taken, what the context and the job know of the run's end;
//   6. a run that reached its end: the clean run's log deleted when the
//      setting says so, the task's times recorded when the outcome makes
//      the run a base for the next one; main window shown again.
//
// A working folder that fails the settings' checks (tasks::TakeWorkingFolder)
// ends the run as failed before it opens; nothing in it is deleted.

#include <string>
#include <string_view>

#include "engine/job/backup_routines.h"
#include "engine/job/job_outcome.h"
#include "engine/job/run_folder.h"
#include "platform/base/error.h"
#include "tasks/backup_task.h"

class BackupContext;
class JobWindow;

// The options of one run, read from the job window.
struct RunOptions {
  bool confirm = false;        // show the file list before the executing pass
  bool reset_archive = false;  // clear the archive attribute of what was backed up
  bool test_mode = false;      // run without producing output
};

// What the two jobs do differently in the common procedure.
struct RunPolicy {
  std::string_view place;  // the job's unit in error records ("MirrorDlg", "BurnDlg")
  bool create_working_folder = false;            // the disc job makes it
  bool empty_working_folder_before_release = false;  // the folder job's order
  bool record_times_in_test_mode = false;        // the disc job's test runs count as runs
  bool record_generation = false;                // the folder job sets LastGeneration
};

// Status texts of the procedure.
inline constexpr std::string_view kStatusPreparingWorkingFolder = "ワーキングフォルダを準備中";
inline constexpr std::string_view kStatusPreparingBackup = "バックアップの準備中";
inline constexpr std::string_view kStatusCleaningWorkingFolder = "ワーキングフォルダを後処理中";

// Reporting sites of the procedure (under the policy's place).
inline constexpr int kSiteWorkingFolderRefused = 140;
inline constexpr int kSiteWorkingFolderNotCreated = 141;
inline constexpr int kSiteInvalidTask = 142;

class BackupJob : public CBackupRoutines {
 public:
  // The whole run; the result is the worker's exit code.
  plat::HRESULT RunBackup(BackupContext& context, tasks::BackupTask& task, JobWindow& window,
                          const RunOptions& options);
  // How the last RunBackup ended; read once its worker has ended.
  JobOutcome DecidedOutcome() const { return outcome_; }

 protected:
  explicit BackupJob(RunPolicy policy) : policy_(policy) {}

  // The job's current status text (kept under the job's lock for its window).
  virtual void ShowStatus(std::string_view text) = 0;
  // After the run opened and before the passes; a negative result skips them.
  virtual plat::HRESULT OnRunOpened(BackupContext& /*context*/) { return plat::S_OK; }
  // After the passes, before the run is released.
  virtual void OnPassesEnded(BackupContext& /*context*/, plat::HRESULT /*result*/) {}
  // What only the job knows of how its run ended (a failure shown, the
  // files it backed up, output given up), once the run is released.
  virtual void AddRunFacts(JobRunFacts& /*facts*/) const {}

 private:
  plat::HRESULT CheckTask(BackupContext& context, const tasks::BackupTask& task);
  plat::HRESULT PrepareWorkingFolder(BackupContext& context);
  plat::HRESULT OpenAndRun(BackupContext& context, tasks::BackupTask& task, JobWindow& window,
                           const RunOptions& options);
  plat::HRESULT RunPasses(BackupContext& context, JobWindow& window);
  plat::HRESULT RunExecutingPass(BackupContext& context, JobWindow& window);
  void CleanWorkingFolder(BackupContext& context);
  void CloseRun(BackupContext& context, plat::HRESULT result);
  JobOutcome DecideOutcome(BackupContext& context, plat::HRESULT result) const;
  void RecordRunEnd(BackupContext& context, tasks::BackupTask& task);

  RunPolicy policy_;
  RunFolder run_folder_;
  JobOutcome outcome_ = JobOutcome::Failed;
};
