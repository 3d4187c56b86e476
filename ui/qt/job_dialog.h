#pragma once
// JobDialog: what the windows of the folder job (mirror_dlg_window.h) and of
// the disc job (burn_dlg_window.h) do alike around a run; each window adds
// its own options, labels and bars.
//
// - The caption, an OK button (named by each window) and Cancel.
// - OK reads the window's options into its job and runs the job on a worker
//   thread while this window keeps its event loop; the job's requests arrive
//   through a QtJobWindow. A window opened to run at once starts when shown.
// - Cancel while a run is active asks the job to stop (once; later presses
//   are ignored); otherwise it closes the window. Escape and the title bar's
//   close button are Cancel. The job may enable and disable Cancel.
// - The job's questions in message boxes, the file list before the run, the
//   main window kept out of sight while the job runs, the taskbar's marquee.
// - After a run: every outcome but a plain success is shown
//   (run_end_notice.h); the window closes with OK after a successful run, and
//   after any run when it was opened to run at once; otherwise it stays open
//   for another try.
//
// GUI thread only. A window's destructor calls EndJobThread first, while the
// whole window is alive to serve the worker's last requests.

#include <chrono>
#include <string>

#include <QDialog>
#include <QString>

#include "engine/job/job_outcome.h"
#include "ui/qt/job_thread.h"
#include "ui/qt/qt_job_window.h"
#include "ui/qt/window_aside.h"

class QDialogButtonBox;
class QPushButton;

class JobDialog : public QDialog, private JobView {
  Q_OBJECT

 public:
  ~JobDialog() override;

  // Presses OK (does nothing while a run is active).
  void StartRun();
  bool Running() const { return thread_.Running(); }
  const JobRunSummary& LastRun() const { return summary_; }

  QPushButton& OkButton() { return *ok_; }
  QPushButton& CancelButton() { return *cancel_; }

  void reject() override;

 protected:
  // `caption` is the user's text, shown as it is (a caption has no
  // mnemonics). `run_at_once`: the command line asked to run at once.
  // `main_window` (may be null) is hidden while the job runs.
  JobDialog(const std::string& caption, std::string task_name, bool run_at_once,
            QWidget* main_window, QWidget* parent);

  // The OK button, titled `ok_text`, and Cancel, in a row for the layout.
  QDialogButtonBox* NewButtons(const QString& ok_text);
  // Waits for a run still going and cuts the job's requests off.
  void EndJobThread();

  // The time since OK, as the elapsed-time labels show it.
  QString ElapsedTime() const;
  // The taskbar's marquee while a pass of unknown length runs.
  void SetMarqueeState(bool on);
  bool Marquee() const { return marquee_; }

  // The window's own part of the run.
  virtual void ReadOptions() = 0;
  // Worker thread.
  virtual JobRunSummary RunJob(JobWindow& window) = 0;
  // Asks the job to stop; true when no later press is to ask again.
  virtual bool CancelJob() = 0;
  // The window's own controls, enabled between runs only.
  virtual void EnableOptions(bool idle) = 0;
  // At the end of a run: before the notice (the marquee flag is already off;
  // `marquee_was_on` says whether the run left it on), and after it.
  virtual void ShowRunStopped(bool marquee_was_on) = 0;
  virtual void ClearRunDisplay() = 0;

  // JobView: what both windows show alike.
  Answer ShowQuestion(const Question& question) override;
  bool ShowFileList(const FileListRequest& request) override;
  void ShowCancelEnabled(bool enabled) override;
  void HideMainWindow() override;
  void ShowMainWindow() override;

  void showEvent(QShowEvent* event) override;

 private:
  void PressCancel();
  void EndRun();
  void SetIdle(bool idle);

  const std::string task_name_;
  const bool run_at_once_;
  bool started_once_ = false;
  QWidget* main_window_;
  qtui::WindowAside main_window_aside_;  // hidden by this window, for the run
  QtJobWindow window_;
  JobThread thread_;
  JobRunSummary summary_;
  std::chrono::steady_clock::time_point start_;
  bool cancel_requested_ = false;
  bool told_during_run_ = false;  // a box or the file list's Cancel spoke during the run
  bool marquee_ = false;

  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
