#pragma once
// The window of the folder job (folderjob::FolderBackupJob): the task's sources and
// destination, the run options, progress, elapsed time, processed count and
// the file being processed. The run itself, its buttons and its end are
// JobDialog's (job_dialog.h).
//
// GUI thread only; the job's status is read under the job's lock.

#include <cstdint>

#include "folder/folder_backup_job.h"
#include "ui/qt/job_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;

// Which options a task of `type` may change.
struct MirrorOptionsEnabled {
  bool copy_acls = false;
  bool copy_streams = false;
  bool no_hard_links = false;
};
MirrorOptionsEnabled MirrorOptionsEnabledFor(std::int32_t type);

class MirrorDlgWindow : public JobDialog {
  Q_OBJECT

 public:
  // `run_at_once`: the command line asked to run at once (the window then
  // starts when shown and closes after the run, whatever its result).
  // `main_window` (may be null) is hidden while the job runs.
  MirrorDlgWindow(folderjob::FolderBackupJob& job, const tasks::BackupTask& task, bool run_at_once,
                  QWidget* main_window = nullptr, QWidget* parent = nullptr);
  ~MirrorDlgWindow() override;

  // The option boxes, in the order the job reads them.
  QCheckBox& ConfirmBox() { return *confirm_; }
  QCheckBox& TestModeBox() { return *test_mode_; }

 private:
  // JobDialog
  void ReadOptions() override;
  JobRunSummary RunJob(JobWindow& window) override;
  bool CancelJob() override;
  void EnableOptions(bool idle) override;
  void ShowRunStopped(bool marquee_was_on) override;
  void ClearRunDisplay() override;

  // JobView
  void ShowProgress(int position, int range) override;
  void ShowMarquee(bool on) override;
  void ShowLabels() override;

  folderjob::FolderBackupJob& job_;
  const std::int32_t type_;

  QCheckBox* confirm_;
  QCheckBox* no_hard_links_;
  QCheckBox* copy_acls_;
  QCheckBox* copy_streams_;
  QCheckBox* reset_archive_;
  QCheckBox* test_mode_;
  QProgressBar* progress_;
  QLabel* elapsed_;
  QLabel* processed_;
  QLabel* current_;
};
