#pragma once
// The window of the disc job (CBurnDlg): the drive, erase, verify and UDF
// revision lists, the run options, and the run's status texts, times and
// bars (overall, per disc, drive buffer). "作成" runs the job on a worker
// thread while this window keeps its event loop; the job's requests (boxes,
// file list, image save dialog, bars, times, labels) arrive through a
// QtJobWindow. Cancel while a run is active asks the job to stop (once;
// later presses are ignored); otherwise it closes the window.
//
// After a run: the skipped-files dialog when files were left out, the
// display reset, the controls enabled again; the window closes with OK after
// a successful run, and after any run when it was opened to run at once;
// otherwise it stays open for another try.
//
// GUI thread only; the job's status texts are read under the job's lock.

#include <chrono>
#include <cstdint>
#include <string>

#include <QDialog>

#include "engine/job/job_outcome.h"
#include "ui/qt/job_thread.h"
#include "ui/qt/qt_job_window.h"

namespace discjob {
class CBurnDlg;
}
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

class BurnDlgWindow : public QDialog, private JobView {
  Q_OBJECT

 public:
  // `run_at_once`: the command line asked to run at once (the window then
  // starts when shown and closes after the run, whatever its result).
  // `main_window` (may be null) is hidden while the job runs.
  BurnDlgWindow(discjob::CBurnDlg& job, bool run_at_once, QWidget* main_window = nullptr,
                QWidget* parent = nullptr);
  ~BurnDlgWindow() override;

  // Presses "作成" (does nothing while a run is active).
  void StartRun();
  bool Running() const { return thread_.Running(); }
  const JobRunSummary& LastRun() const { return summary_; }

  QComboBox& DriveList() { return *drive_; }
  QComboBox& EraseList() { return *erase_; }
  QComboBox& VerifyList() { return *verify_; }
  QComboBox& RevisionList() { return *revision_; }
  QCheckBox& ConfirmBox() { return *confirm_; }
  QCheckBox& StagingBox() { return *staging_; }
  QCheckBox& CreateImageBox() { return *create_image_; }
  QCheckBox& ResetArchiveBox() { return *reset_archive_; }
  QCheckBox& TestModeBox() { return *test_mode_; }
  QLabel& StatusLabel() { return *status_; }
  QPushButton& OkButton() { return *ok_; }
  QPushButton& CancelButton() { return *cancel_; }

  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // JobView
  void ShowProgress(int position, int range) override;
  void ShowMarquee(bool on) override;
  int ShowMessage(const std::string& text, unsigned style) override;
  int ShowFileList(const FileListRequest& request) override;
  int ShowSaveFile(const SaveFileRequest& request, std::string& path) override;
  void ShowTimes(int elapsed_seconds, int expected_seconds) override;
  void ShowOverallProgress(std::int64_t position, std::int64_t range) override;
  void ShowBufferProgress(std::int64_t used, std::int64_t total) override;
  void ShowCancelEnabled(bool enabled) override;
  void ShowLabels() override;
  void HideMainWindow() override;
  void ShowMainWindow() override;

  void FillLists();
  void PressCancel();
  void EndRun();
  void SetIdle(bool idle);
  void ReadOptions();

  discjob::CBurnDlg& job_;
  const bool run_at_once_;
  bool started_once_ = false;
  QWidget* main_window_;
  bool main_window_hidden_ = false;  // by this window, for the run
  QtJobWindow window_;
  JobThread thread_;
  JobRunSummary summary_;
  std::chrono::steady_clock::time_point start_;
  bool cancel_requested_ = false;
  bool told_during_run_ = false;  // a box or the file list's Cancel spoke during the run
  bool marquee_ = false;
  // The overall bar as the job last set it, shown again when the marquee stops.
  std::int64_t overall_position_ = 0;
  std::int64_t overall_range_ = 0;

  QComboBox* drive_;
  QComboBox* erase_;
  QComboBox* verify_;
  QComboBox* revision_;
  QCheckBox* confirm_;
  QCheckBox* staging_;
  QCheckBox* create_image_;
  QCheckBox* reset_archive_;
  QCheckBox* test_mode_;
  QLabel* status_;
  QProgressBar* overall_;
  QLabel* elapsed_;
  QLabel* ratio_;
  QLabel* disc_;
  QLabel* processing_time_;
  QLabel* disc_status_;
  QLabel* expected_time_;
  QProgressBar* disc_progress_;
  QProgressBar* buffer_;
  QPushButton* ok_;
  QPushButton* cancel_;
};
