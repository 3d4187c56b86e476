#pragma once
// The window of the disc job (discjob::CBurnDlg): the drive, erase, verify and UDF
// revision lists, the run options, and the run's status texts, times and
// bars (overall, per disc, drive buffer). Its OK button is "作成"; the run
// itself, its buttons and its end are JobDialog's (job_dialog.h). A question
// brings the window to the front first; the job may also ask for an image
// file's name in a save dialog.
//
// GUI thread only; the job's status texts are read under the job's lock.

#include <cstdint>
#include <string>

#include "ui/qt/job_dialog.h"

namespace discjob {
class CBurnDlg;
}
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;

class BurnDlgWindow : public JobDialog {
  Q_OBJECT

 public:
  // `run_at_once`: the command line asked to run at once (the window then
  // starts when shown and closes after the run, whatever its result).
  // `main_window` (may be null) is hidden while the job runs.
  BurnDlgWindow(discjob::CBurnDlg& job, bool run_at_once, QWidget* main_window = nullptr,
                QWidget* parent = nullptr);
  ~BurnDlgWindow() override;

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
  Answer ShowQuestion(const Question& question) override;
  bool ShowSaveFile(const SaveFileRequest& request, std::string& path) override;
  void ShowTimes(int elapsed_seconds, int expected_seconds) override;
  void ShowOverallProgress(std::int64_t position, std::int64_t range) override;
  void ShowBufferProgress(std::int64_t used, std::int64_t total) override;
  void ShowLabels() override;

  void FillLists();

  discjob::CBurnDlg& job_;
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
};
