#pragma once
// The window of the folder job (folderjob::FolderBackupJob): the task's sources and
// destination, the run options, progress, elapsed time, processed count and
// the file being processed. OK runs the job on a worker thread while this
// window keeps its event loop; the job's requests arrive through a
// QtJobWindow. Cancel while a run is active asks the job to stop (once;
// later presses are ignored); otherwise it closes the window.
//
// After a run: every outcome but a plain success is shown (run_end_notice.h); the
// window closes with OK after a successful run, and after any run when it
// was opened to run at once; otherwise it stays open for another try.
//
// GUI thread only; the job's status is read under the job's lock.

#include <chrono>
#include <cstdint>
#include <string>

#include <QDialog>

#include "folder/folder_backup_job.h"
#include "ui/qt/job_thread.h"
#include "ui/qt/qt_job_window.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// Which options a task of `type` may change.
struct MirrorOptionsEnabled {
  bool copy_acls = false;
  bool copy_streams = false;
  bool no_hard_links = false;
};
MirrorOptionsEnabled MirrorOptionsEnabledFor(std::int32_t type);

class MirrorDlgWindow : public QDialog, private JobView {
  Q_OBJECT

 public:
  // `run_at_once`: the command line asked to run at once (the window then
  // starts when shown and closes after the run, whatever its result).
  // `main_window` (may be null) is hidden while the job runs.
  MirrorDlgWindow(folderjob::FolderBackupJob& job, const tasks::BackupTask& task, bool run_at_once,
                  QWidget* main_window = nullptr, QWidget* parent = nullptr);
  ~MirrorDlgWindow() override;

  // Presses OK (does nothing while a run is active).
  void StartRun();
  bool Running() const { return thread_.Running(); }
  const folderjob::FolderBackupJob::RunSummary& LastRun() const { return summary_; }

  // The option boxes, in the order the job reads them.
  QCheckBox& ConfirmBox() { return *confirm_; }
  QCheckBox& TestModeBox() { return *test_mode_; }
  QPushButton& CancelButton() { return *cancel_; }
  QPushButton& OkButton() { return *ok_; }

  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // JobView
  void ShowProgress(int position, int range) override;
  void ShowMarquee(bool on) override;
  int ShowMessage(const std::string& text, unsigned style) override;
  int ShowFileList(const FileListRequest& request) override;
  void ShowCancelEnabled(bool enabled) override;
  void ShowLabels() override;
  void HideMainWindow() override;
  void ShowMainWindow() override;

  void PressCancel();
  void EndRun();
  void SetIdle(bool idle);
  void ReadOptions();

  folderjob::FolderBackupJob& job_;
  const std::int32_t type_;
  const bool run_at_once_;
  bool started_once_ = false;
  QWidget* main_window_;
  bool main_window_hidden_ = false;  // by this window, for the run
  QtJobWindow window_;
  JobThread thread_;
  folderjob::FolderBackupJob::RunSummary summary_;
  std::chrono::steady_clock::time_point start_;
  bool cancel_requested_ = false;
  bool told_during_run_ = false;  // a box or the file list's Cancel spoke during the run
  bool marquee_ = false;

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
  QPushButton* ok_;
  QPushButton* cancel_;
};
