#pragma once
// BackupContext: the state of one run, shared by the job base, the file
// selection and the job. The disc and folder jobs derive their own contexts
// from it and extend InitializeRun and ReleaseRun, calling these first.
//
// A run: OpenRun (which calls InitializeRun) -> one or two passes of
// ListBackupFile -> ReleaseRun. The catalog and its file live from
// InitializeRun to ReleaseRun; the log is open from OpenRun to ReleaseRun;
// the skipped list keeps its entries after the release for the job window's
// summary, until the next run starts.
//
// Threads: the worker owns everything here during a run. The job window's
// thread sets `cancel`; pipeline threads may write the log (it locks) and
// record a log failure (atomic).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/catalog.h"
#include "engine/log/backup_log.h"
#include "engine/log/skipped_list.h"
#include "platform/base/filetime.h"
#include "tasks/backup_task.h"

class CBackupRoutines;
class JobWindow;
class SelectionRules;

class BackupContext {
 public:
  BackupContext();
  virtual ~BackupContext();
  BackupContext(const BackupContext&) = delete;
  BackupContext& operator=(const BackupContext&) = delete;

  // Clears the run state, fixes the working and log folders from the
  // settings and creates the catalog in the working folder. Always true: a
  // catalog that could not be created stays closed and keeps the cause
  // (OpenRun reports it and fails the run).
  virtual bool InitializeRun();
  // Closes and deletes the catalog, closes the log, forgets the window and
  // the task. Always true.
  virtual bool ReleaseRun(bool success);

  // The task's filters, compiled on first use in a run.
  const SelectionRules* Rules() const { return rules_.get(); }
  void SetRules(std::unique_ptr<SelectionRules> rules);

  JobWindow* owner_window = nullptr;
  tasks::BackupTask* task = nullptr;
  CBackupRoutines* routines = nullptr;
  std::string base_folder;  // the jobs' own use
  std::unique_ptr<Catalog> catalog;
  SkippedList skipped;
  // A whole source root could not be read (missing, unmounted, denied): the
  // run holds less than the task asks for, so it deletes no earlier backup
  // and records no run time. Kept after the release for the summary.
  bool source_root_unread = false;
  std::int64_t selected_bytes = 0;
  std::int64_t placed_bytes = 0;
  std::int64_t placed_files = 0;
  std::int64_t file_total = 0;
  std::string log_path;
  BackupLog log;
  bool confirm = false;
  bool reset_archive = false;
  bool executing_pass = false;
  bool test_mode = false;
  // Set by the job window when the user cancels; read by the worker. The
  // job clears it once a run has ended (TakeCancel), never when one starts,
  // so that a cancel that comes while the run is being prepared is not lost.
  std::atomic<bool> cancel{false};
  // The moment from which a run completes whatever comes: its output is
  // about to take its final name (an archive, a generation folder). Called
  // once by the worker just before that; false when a cancel came first --
  // the run then removes what it wrote and ends as cancelled. A cancel that
  // comes later is not taken, so that how the run ends always tells what
  // is on disk.
  bool BeginPublishing();
  // Whether the run ended as cancelled: a cancel came before it began
  // publishing (or it never did). Clears both for the next run.
  bool TakeCancel();
  plat::LocalTime start_time;
  std::string run_stamp;  // start time as "%04d%02d%02d%02d%02d%02d"

  // Never backed up: fixed from the settings when the run is initialised.
  std::string working_folder;
  // This run's own folder inside the working folder, for its catalog and
  // temporary files; set by the run procedure before OpenRun (empty: the
  // working folder itself, for a run opened without the procedure).
  std::string run_folder;
  std::string log_folder;
  // Never backed up either: the folder the job writes this task's backups
  // to (set by the job once the run is open; empty for none), so that a
  // destination inside a source does not take in its own output.
  std::string output_folder;

  // First failure of the log (a Win32 code, 0 for none), kept until the run
  // reports it once.
  std::atomic<plat::DWORD> log_failure{0};
  bool log_failure_reported = false;

 private:
  std::unique_ptr<SelectionRules> rules_;
  bool publishing_ = false;  // the worker's; read after it has ended
};
