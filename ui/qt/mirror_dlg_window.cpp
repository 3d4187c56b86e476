/*
 * Builds the folder job's window: read-only sources and destination, option boxes preset from the
 * job's run options, and a progress group. JobDialog drives the run through the overrides here.
 * ReadOptions copies the boxes back into the job's run options, RunJob and CancelJob pass straight
 * through to the job, and EnableOptions locks the boxes while busy. The Show… methods, called on
 * the GUI thread, paint the bar, the marquee and the status labels.
 */
#include "ui/qt/mirror_dlg_window.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include "platform/text/display_width.h"
#include "platform/text/number_text.h"
#include "ui/qt/launcher_progress.h"

namespace {

// Column limit passed to plat::CompactPath with the current file's path before it goes into the
// label.
constexpr int kCurrentTextColumns = 60;

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// One line per source, in the task's order, for the read-only source box.
QString JoinedSources(const std::vector<std::string>& sources) {
  QStringList lines;
  for (const std::string& source : sources) lines << FromUtf8(source);
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

// Mirror allows ACLs and streams; MirrorGenerations allows all three; QvaArchive allows streams
// only; every other type allows none of them.
MirrorOptionsEnabled MirrorOptionsEnabledFor(std::int32_t type) {
  const bool copy_type = type == tasks::Mirror || type == tasks::MirrorGenerations;
  return {.copy_acls = copy_type,
          .copy_streams = copy_type || type == tasks::QvaArchive,
          .no_hard_links = type == tasks::MirrorGenerations};
}

MirrorDlgWindow::MirrorDlgWindow(folderjob::FolderBackupJob& job, const tasks::BackupTask& task, bool run_at_once,
                                 QWidget* main_window, QWidget* parent)
    : JobDialog(job.Caption(), job.TaskName(), run_at_once, main_window, parent),
      job_(job),
      type_(task.Type) {
  auto* sources = new QPlainTextEdit(JoinedSources(task.Source), this);
  sources->setReadOnly(true);
  sources->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Fixed at four line heights plus 10 pixels; further sources scroll.
  sources->setFixedHeight(sources->fontMetrics().lineSpacing() * 4 + 10);
  auto* destination = new QLineEdit(FromUtf8(task.Destination), this);
  destination->setReadOnly(true);
  auto* sources_label = new QLabel(QStringLiteral("バックアップ元(&S)"), this);
  sources_label->setBuddy(sources);
  auto* destination_label = new QLabel(QStringLiteral("バックアップ先(&D)"), this);
  destination_label->setBuddy(destination);

  confirm_ = new QCheckBox(QStringLiteral("ミラーリング前にファイル一覧を確認する"), this);
  no_hard_links_ = new QCheckBox(QStringLiteral("ハードリンクを使用しない"), this);
  copy_acls_ = new QCheckBox(QStringLiteral("ファイルのアクセス権をバックアップする(NTFSのみ)"), this);
  copy_streams_ = new QCheckBox(QStringLiteral("副次ストリームをバックアップする(NTFSのみ)"), this);
  reset_archive_ =
      new QCheckBox(QStringLiteral("バックアップ後、ファイルのアーカイブ属性を解除する"), this);
  test_mode_ = new QCheckBox(QStringLiteral("テストモード"), this);
  auto* options = new QGroupBox(QStringLiteral("オプション(&O)"), this);
  auto* options_layout = new QVBoxLayout(options);
  for (QCheckBox* box : {confirm_, no_hard_links_, copy_acls_, copy_streams_, reset_archive_, test_mode_})
    options_layout->addWidget(box);

  // Every box except confirm starts from the job's run options; confirm starts unchecked whatever
  // they hold.
  const folderjob::FolderBackupJob::Options& start = job_.RunOptions();
  no_hard_links_->setChecked(start.no_hard_links);
  copy_acls_->setChecked(start.copy_acls);
  copy_streams_->setChecked(start.copy_streams);
  reset_archive_->setChecked(start.reset_archive);
  test_mode_->setChecked(start.test_mode);

  progress_ = new QProgressBar(this);
  progress_->setTextVisible(false);
  // A 0..1 range at 0 shows an empty bar until the first progress arrives; ClearRunDisplay returns
  // to this same state.
  progress_->setRange(0, 1);
  progress_->setValue(0);
  elapsed_ = new QLabel(QStringLiteral("-"), this);
  processed_ = new QLabel(QStringLiteral("-"), this);
  current_ = new QLabel(this);
  current_->setTextFormat(Qt::PlainText);
  current_->setMinimumWidth(300);
  auto* progress_box = new QGroupBox(QStringLiteral("進捗状況"), this);
  auto* progress_layout = new QGridLayout(progress_box);
  progress_layout->addWidget(progress_, 0, 0, 1, 2);
  progress_layout->addWidget(new QLabel(QStringLiteral("経過時間"), this), 1, 0);
  progress_layout->addWidget(elapsed_, 1, 1);
  progress_layout->addWidget(new QLabel(QStringLiteral("処理数"), this), 2, 0);
  progress_layout->addWidget(processed_, 2, 1);
  progress_layout->addWidget(new QLabel(QStringLiteral("処理中のファイル"), this), 3, 0);
  progress_layout->addWidget(current_, 4, 0, 1, 2);
  progress_layout->setColumnStretch(1, 1);

  auto* buttons = NewButtons(QStringLiteral("OK"));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(sources_label);
  layout->addWidget(sources);
  layout->addWidget(destination_label);
  layout->addWidget(destination);
  layout->addWidget(options);
  layout->addWidget(progress_box);
  layout->addWidget(buttons);
  // Idle at first, so only the boxes the task's type cannot change are disabled.
  EnableOptions(true);
  resize(480, 520);
}

MirrorDlgWindow::~MirrorDlgWindow() { EndJobThread(); }

// Disabled boxes are read too; they keep the state the constructor gave them, so those options
// reach the job unchanged.
void MirrorDlgWindow::ReadOptions() {
  folderjob::FolderBackupJob::Options& options = job_.RunOptions();
  options.confirm = confirm_->isChecked();
  options.reset_archive = reset_archive_->isChecked();
  options.copy_acls = copy_acls_->isChecked();
  options.copy_streams = copy_streams_->isChecked();
  options.no_hard_links = no_hard_links_->isChecked();
  options.test_mode = test_mode_->isChecked();
}

JobRunSummary MirrorDlgWindow::RunJob(JobWindow& window) { return job_.Run(window); }

// Only asks the job to stop; the result is true in every case.
bool MirrorDlgWindow::CancelJob() {
  job_.Cancel();
  return true;
}

// The last status stays in sight under the notice.
void MirrorDlgWindow::ShowRunStopped(bool) { ShowLabels(); }

// Resets the bar and the time and count labels; the current file's label keeps its last text.
void MirrorDlgWindow::ClearRunDisplay() {
  progress_->setRange(0, 1);
  progress_->setValue(0);
  elapsed_->setText(QStringLiteral("-"));
  processed_->setText(QStringLiteral("-"));
}

// `idle` alone enables confirm, reset and test mode; each type-bound box also needs
// MirrorOptionsEnabledFor to allow it. While a run is busy, all six are disabled.
void MirrorDlgWindow::EnableOptions(bool idle) {
  const MirrorOptionsEnabled enabled = MirrorOptionsEnabledFor(type_);
  confirm_->setEnabled(idle);
  reset_archive_->setEnabled(idle);
  test_mode_->setEnabled(idle);
  copy_acls_->setEnabled(idle && enabled.copy_acls);
  copy_streams_->setEnabled(idle && enabled.copy_streams);
  no_hard_links_->setEnabled(idle && enabled.no_hard_links);
}

void MirrorDlgWindow::ShowProgress(int position, int range) {
  qtui::SetTaskbarProgress(position, range);
  // The taskbar gets every update, but while the marquee runs the bar is left alone so it keeps
  // moving.
  if (Marquee()) return;
  // A positive range shows position out of range; e.g. 30 of 120 fills a quarter of the bar.
  if (range > 0) {
    progress_->setRange(0, range);
    progress_->setValue(position);
  } else {
    // No progress, or a state (paused, error, working) shown as an empty or full bar.
    progress_->setRange(0, 1);
    // kProgressNone gives an empty bar; any other non-positive range gives a full one.
    progress_->setValue(range == kProgressNone ? 0 : 1);
  }
}

void MirrorDlgWindow::ShowMarquee(bool on) {
  SetMarqueeState(on);
  // A 0..0 range makes QProgressBar show a busy indicator; turning the marquee off leaves the
  // range for the next ShowProgress to set.
  if (on) progress_->setRange(0, 0);
}

void MirrorDlgWindow::ShowLabels() {
  // One status copy feeds the bar, the path and the count, so they come from the same moment.
  const folderjob::FolderBackupJob::Status status = job_.CurrentStatus();
  elapsed_->setText(ElapsedTime());
  ShowProgress(status.position, status.range);
  current_->setText(FromUtf8(plat::CompactPath(status.current_text, kCurrentTextColumns)));
  processed_->setText(FromUtf8(plat::GroupedDigits(status.processed)));
}
