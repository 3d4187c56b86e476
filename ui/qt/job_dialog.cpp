/*
 * Runs the job windows' shared side of a run. StartRun, from OK or from the first show, reads the
 * options, locks the controls and hands RunJob to JobThread; EndRun then runs on the GUI thread
 * after the join and decides whether the window closes. window_ is this object seen as its private
 * JobView, so the worker's requests come back to the overrides here. cancel_requested_ and
 * told_during_run_ are reset at each start and drive Cancel's state and the end notice.
 */
#include "ui/qt/job_dialog.h"

#include <utility>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>

#include "engine/job/status_text.h"
#include "ui/qt/file_list_dlg.h"
#include "ui/qt/launcher_progress.h"
#include "ui/qt/message_box.h"
#include "ui/qt/run_end_notice.h"

JobDialog::JobDialog(const std::string& caption, std::string task_name, bool run_at_once,
                     QWidget* main_window, QWidget* parent)
    : QDialog(parent),
      task_name_(std::move(task_name)),
      run_at_once_(run_at_once),
      main_window_(main_window),
      window_(static_cast<JobView&>(*this)) {
  setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
}

// Waits first and detaches after, so requests sent by the worker before it ends are still served
// by a whole window.
JobDialog::~JobDialog() { EndJobThread(); }

void JobDialog::EndJobThread() {
  thread_.WaitWithEvents();
  window_.Detach();
}

QDialogButtonBox* JobDialog::NewButtons(const QString& ok_text) {
  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(ok_text, QDialogButtonBox::AcceptRole);
  cancel_ = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &JobDialog::StartRun);
  connect(cancel_, &QPushButton::clicked, this, &JobDialog::PressCancel);
  return buttons;
}

void JobDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window can be shown more than once; only the first show starts the run, and the zero-delay
  // timer lets the show finish first.
  if (run_at_once_ && !started_once_) {
    started_once_ = true;
    QTimer::singleShot(0, this, &JobDialog::StartRun);
  }
}

void JobDialog::StartRun() {
  // A second OK, or a timer firing during a run, does nothing.
  if (thread_.Running()) return;
  ReadOptions();
  cancel_requested_ = false;
  told_during_run_ = false;
  start_ = std::chrono::steady_clock::now();
  SetIdle(false);
  // summary_ is written on the worker and read only in EndRun, which JobThread calls after the
  // join.
  thread_.Start([this] { summary_ = RunJob(window_); }, [this] { EndRun(); });
}

void JobDialog::EndRun() {
  // std::exchange turns the marquee flag off and passes its old value.
  ShowRunStopped(std::exchange(marquee_, false));
  qtui::ShowRunEnd(this, task_name_, summary_, told_during_run_, run_at_once_);
  ClearRunDisplay();
  SetIdle(true);
  // Calls QDialog::reject directly because the override routes to PressCancel; a failed run
  // without run_at_once leaves the window open.
  if (ReachedItsEnd(summary_.outcome)) accept();
  else if (run_at_once_) QDialog::reject();
}

void JobDialog::SetIdle(bool idle) {
  ok_->setEnabled(idle);
  cancel_->setEnabled(idle);
  EnableOptions(idle);
}

void JobDialog::PressCancel() {
  // Between runs Cancel closes the window.
  if (!thread_.Running()) {
    QDialog::reject();
    return;
  }
  if (cancel_requested_) return;
  // If CancelJob returns false the flag stays clear, so a later press, once the job enables the
  // button again, asks once more.
  cancel_requested_ = CancelJob();
  cancel_->setEnabled(false);
}

void JobDialog::reject() { PressCancel(); }

QString JobDialog::ElapsedTime() const {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  const std::string text =
      ElapsedText(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void JobDialog::SetMarqueeState(bool on) {
  // Position 0 either way: the marquee has no figure and kProgressNone removes the bar.
  qtui::SetTaskbarProgress(0, on ? kProgressIndeterminate : kProgressNone);
  marquee_ = on;
}

Answer JobDialog::ShowQuestion(const Question& question) {
  told_during_run_ = true;
  return qtui::ShowMessageBox(this, question);
}

bool JobDialog::ShowFileList(const FileListRequest& request) {
  CFileListDlg list(request.catalog, request.selected_bytes, this);
  const bool go_on = list.Ask();
  if (!go_on) told_during_run_ = true;  // the user ended the run
  return go_on;
}

void JobDialog::ShowCancelEnabled(bool enabled) {
  // Outside a run the button is left alone; once a stop has been asked, the job cannot enable it
  // again.
  if (thread_.Running()) cancel_->setEnabled(enabled && !cancel_requested_);
}

void JobDialog::HideMainWindow() {
  main_window_aside_.Hide(main_window_);
}

void JobDialog::ShowMainWindow() {
  main_window_aside_.Show();
}
