#include "ui/qt/burn_dlg_window.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "disc/burn_dlg.h"
#include "engine/job/status_text.h"
#include "platform/text/display_width.h"
#include "ui/qt/launcher_progress.h"
#include "ui/qt/save_file_dialog.h"

namespace {

// The status shows the file being placed, its whole path shortened to 50
// characters, the terminating zero included. Measured as it shows: a wide
// character takes the room of two narrow ones, so a Japanese path fits the
// label as a Latin one does.
constexpr int kStatusColumns = 49;

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "1.02", "2.50": the revision's high byte, then its low byte, in hex.
QString RevisionText(std::int32_t revision) {
  char text[16];
  std::snprintf(text, sizeof text, "%x.%02x", static_cast<unsigned>(revision >> 8) & 0xFFu,
                static_cast<unsigned>(revision) & 0xFFu);
  return QString::fromLatin1(text);
}

// A bar at `position` of `range`. Byte counts may pass a QProgressBar's int
// range: both are scaled down alike. A range of 0 or less shows an empty bar
// (a Qt bar with an empty range would turn into a marquee).
void SetBar(QProgressBar& bar, std::int64_t position, std::int64_t range) {
  if (range <= 0) {
    bar.setRange(0, 1);
    bar.setValue(0);
    return;
  }
  position = std::clamp<std::int64_t>(position, 0, range);
  while (range > INT_MAX) {
    range >>= 1;
    position >>= 1;
  }
  bar.setRange(0, static_cast<int>(range));
  bar.setValue(static_cast<int>(position));
}

QProgressBar* NewBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setTextVisible(false);
  SetBar(*bar, 0, 0);
  return bar;
}

// A label of the run's texts: plain text (file names are the user's), and a
// long text is cut at the window's edge instead of widening the window.
QLabel* NewStatusLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

QComboBox* NewList(QWidget* parent) {
  auto* list = new QComboBox(parent);
  list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return list;
}

void SelectData(QComboBox& list, int data) { list.setCurrentIndex(list.findData(data)); }

}  // namespace

BurnDlgWindow::BurnDlgWindow(discjob::CBurnDlg& job, bool run_at_once, QWidget* main_window,
                             QWidget* parent)
    : JobDialog(job.Caption(), job.TaskName(), run_at_once, main_window, parent), job_(job) {
  drive_ = NewList(this);
  drive_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  erase_ = NewList(this);
  verify_ = NewList(this);
  revision_ = NewList(this);
  auto* lists = new QGridLayout;
  const auto add_list = [this, lists](const char* label_text, QComboBox* list, int row, int column,
                                      int span) {
    auto* label = new QLabel(QString::fromUtf8(label_text), this);
    label->setBuddy(list);
    lists->addWidget(label, row, column);
    lists->addWidget(list, row, column + 1, 1, span);
  };
  add_list("ドライブ(&D)", drive_, 0, 0, 5);
  add_list("消去(&E)", erase_, 1, 0, 1);
  add_list("ベリファイ(&V)", verify_, 1, 2, 1);
  add_list("UDFリビジョン(&R)", revision_, 1, 4, 1);
  lists->setColumnStretch(6, 1);

  confirm_ = new QCheckBox(QStringLiteral("書き込む前にファイル一覧を確認する"), this);
  staging_ = new QCheckBox(QStringLiteral("ステージファイルを使う"), this);
  create_image_ = new QCheckBox(QStringLiteral("メディアに合わせてディスクイメージファイルを作成する"), this);
  reset_archive_ =
      new QCheckBox(QStringLiteral("バックアップ後、ファイルのアーカイブ属性を解除する"), this);
  test_mode_ = new QCheckBox(QStringLiteral("テストモード"), this);
  auto* options = new QGroupBox(QStringLiteral("オプション(&O)"), this);
  auto* options_layout = new QVBoxLayout(options);
  for (QCheckBox* box : {confirm_, staging_, create_image_, reset_archive_, test_mode_})
    options_layout->addWidget(box);
  FillLists();

  status_ = NewStatusLabel(QStringLiteral("-"), this);
  overall_ = NewBar(this);
  elapsed_ = NewStatusLabel(QStringLiteral("-"), this);
  // The ratio text is short: shown whole, right of the elapsed time.
  ratio_ = new QLabel(this);
  ratio_->setTextFormat(Qt::PlainText);
  ratio_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  disc_ = NewStatusLabel(QStringLiteral("-"), this);
  processing_time_ = NewStatusLabel(QStringLiteral("-"), this);
  disc_status_ = NewStatusLabel(QStringLiteral("-"), this);
  expected_time_ = NewStatusLabel(QStringLiteral("-"), this);
  disc_progress_ = NewBar(this);
  buffer_ = NewBar(this);
  auto* run = new QGridLayout;
  const auto caption = [this](const char* text) { return new QLabel(QString::fromUtf8(text), this); };
  run->addWidget(caption("状況："), 0, 0);
  run->addWidget(status_, 0, 1, 1, 3);
  run->addWidget(caption("進捗："), 1, 0);
  run->addWidget(overall_, 1, 1, 1, 3);
  run->addWidget(caption("経過時間："), 2, 0);
  auto* elapsed_row = new QHBoxLayout;
  elapsed_row->addWidget(elapsed_, 1);
  elapsed_row->addWidget(ratio_);
  run->addLayout(elapsed_row, 2, 1, 1, 3);
  run->addWidget(caption("ディスク："), 3, 0);
  run->addWidget(disc_, 3, 1);
  run->addWidget(caption("処理時間："), 3, 2);
  run->addWidget(processing_time_, 3, 3);
  run->addWidget(caption("ディスク状況："), 4, 0);
  run->addWidget(disc_status_, 4, 1);
  run->addWidget(caption("予想時間："), 4, 2);
  run->addWidget(expected_time_, 4, 3);
  run->addWidget(caption("ディスク毎の進捗："), 5, 0);
  run->addWidget(disc_progress_, 5, 1, 1, 3);
  run->addWidget(caption("バッファ："), 6, 0);
  run->addWidget(buffer_, 6, 1, 1, 3);
  run->setColumnStretch(1, 2);
  run->setColumnStretch(3, 1);

  auto* buttons = NewButtons(QStringLiteral("作成"));

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(lists);
  layout->addWidget(options);
  layout->addLayout(run);
  layout->addWidget(buttons);
  EnableOptions(true);
  resize(460, 420);
}

BurnDlgWindow::~BurnDlgWindow() { EndJobThread(); }

// The lists and boxes as the job set its options from the task and the
// command line. A command-line revision the imaging library does not offer
// leaves the revision list without a selection.
void BurnDlgWindow::FillLists() {
  const discjob::CBurnDlg::Options& start = job_.RunOptions();
  for (const discjob::DriveEntry& entry : job_.Drives().entries)
    drive_->addItem(FromUtf8(entry.text));
  drive_->setCurrentIndex(start.drive);

  erase_->addItem(QStringLiteral("クイック"), 0);
  erase_->addItem(QStringLiteral("完全"), 1);
  SelectData(*erase_, start.full_erase ? 1 : 0);

  verify_->addItem(QStringLiteral("なし"), 0);
  verify_->addItem(QStringLiteral("クイック"), 1);
  verify_->addItem(QStringLiteral("完全"), 2);
  SelectData(*verify_, start.verification_level);

  revision_->addItem(QStringLiteral("自動"), 0);
  for (const std::int32_t revision : job_.UdfRevisions()) revision_->addItem(RevisionText(revision), revision);
  SelectData(*revision_, start.udf_revision);

  confirm_->setChecked(start.confirm);
  staging_->setChecked(start.staging);
  create_image_->setChecked(start.create_image);
  reset_archive_->setChecked(start.reset_archive);
  test_mode_->setChecked(start.test_mode);
}

void BurnDlgWindow::ReadOptions() {
  discjob::CBurnDlg::Options& options = job_.RunOptions();
  options.drive = drive_->currentIndex();
  options.full_erase = erase_->currentData().toInt() != 0;
  options.verification_level = verify_->currentData().toInt();
  if (revision_->currentIndex() >= 0) options.udf_revision = revision_->currentData().toInt();
  options.confirm = confirm_->isChecked();
  options.staging = staging_->isChecked();
  options.create_image = create_image_->isChecked();
  options.reset_archive = reset_archive_->isChecked();
  options.test_mode = test_mode_->isChecked();
}

JobRunSummary BurnDlgWindow::RunJob(JobWindow& window) { return job_.Run(window); }

// A press during a write stops that write alone: the job enables Cancel
// again for the next write, once the user has answered Retry.
bool BurnDlgWindow::CancelJob() { return job_.Cancel(); }

// The overall bar shows again what the job last set.
void BurnDlgWindow::ShowRunStopped(bool marquee_was_on) {
  if (marquee_was_on) ShowMarquee(false);
}

// The job has reset its texts, times and bars through the window by now;
// the elapsed time is the window's own.
void BurnDlgWindow::ClearRunDisplay() { elapsed_->setText(QStringLiteral("-")); }

void BurnDlgWindow::EnableOptions(bool idle) {
  for (QWidget* control : std::initializer_list<QWidget*>{
           drive_, erase_, verify_, revision_, confirm_, create_image_, reset_archive_, test_mode_})
    control->setEnabled(idle);
  staging_->setEnabled(idle && !job_.StagingFixed());
}

// The per-disc bar takes a range of 0 or more; the launcher shows every state.
void BurnDlgWindow::ShowProgress(int position, int range) {
  if (range >= 0) SetBar(*disc_progress_, position, range);
  qtui::SetTaskbarProgress(position, range);
}

void BurnDlgWindow::ShowMarquee(bool on) {
  SetMarqueeState(on);
  if (on)
    overall_->setRange(0, 0);
  else
    SetBar(*overall_, overall_position_, overall_range_);
}

void BurnDlgWindow::ShowOverallProgress(std::int64_t position, std::int64_t range) {
  overall_position_ = position;
  overall_range_ = range;
  if (!Marquee()) SetBar(*overall_, position, range);
}

void BurnDlgWindow::ShowBufferProgress(std::int64_t used, std::int64_t total) { SetBar(*buffer_, used, total); }

void BurnDlgWindow::ShowTimes(int elapsed_seconds, int expected_seconds) {
  processing_time_->setText(FromUtf8(ElapsedText(std::max(elapsed_seconds, 0) * 1000LL)));
  expected_time_->setText(FromUtf8(ElapsedText(std::max(expected_seconds, 0) * 1000LL)));
}

Answer BurnDlgWindow::ShowQuestion(const Question& question) {
  raise();
  activateWindow();
  return JobDialog::ShowQuestion(question);
}

bool BurnDlgWindow::ShowSaveFile(const SaveFileRequest& request, std::string& path) {
  return qtui::AskSaveFile(this, request, path);
}

void BurnDlgWindow::ShowLabels() {
  const discjob::CBurnDlg::Status status = job_.CurrentStatus();
  if (Running()) elapsed_->setText(ElapsedTime());
  status_->setText(FromUtf8(plat::CompactPath(status.status_text, kStatusColumns)));
  disc_->setText(FromUtf8(status.disc_text));
  disc_status_->setText(FromUtf8(status.disc_status_text));
  ratio_->setText(FromUtf8(status.ratio_text));
}
