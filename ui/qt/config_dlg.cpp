#include "ui/qt/config_dlg.h"

#include <cstdio>
#include <string>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/job_window.h"
#include "platform/base/error.h"
#include "tasks/settings.h"
#include "ui/qt/message_box.h"

namespace {

constexpr char kSaveFailed[] = "%08x: エラーが発生しました。";

}  // namespace

CConfigDlg::CConfigDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("全般的な設定"));

  delete_log_ = new QCheckBox(QStringLiteral("正常終了したタスクのログは保存しない(&D)"), this);
  delete_log_->setChecked(tasks::DeleteLogIfSuccess());
  folder_ = new QLineEdit(QString::fromStdString(tasks::GetWorkingFolder()), this);
  auto* folder_label = new QLabel(QStringLiteral("作業フォルダ(&T)："), this);
  folder_label->setBuddy(folder_);
  auto* browse = new QPushButton(QStringLiteral("..."), this);
  browse->setAutoDefault(false);
  connect(browse, &QPushButton::clicked, this, &CConfigDlg::Browse);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &CConfigDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* grid = new QGridLayout;
  grid->addWidget(delete_log_, 0, 0, 1, 3);
  grid->addWidget(folder_label, 1, 0);
  grid->addWidget(folder_, 1, 1);
  grid->addWidget(browse, 1, 2);
  grid->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);
  resize(460, 120);
}

// Only local folders can be picked, so a chosen one always has a path.
void CConfigDlg::Browse() {
  const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("作業フォルダを選択"),
                                                           folder_->text());
  if (!chosen.isEmpty()) folder_->setText(chosen);
}

void CConfigDlg::accept() {
  std::string folder = folder_->text().toStdString();
  const std::string refusal = tasks::CheckWorkingFolder(folder);
  if (!refusal.empty()) {
    qtui::ShowMessageBox(this, {refusal, Buttons::Ok, Icon::Warning});
    folder_->setFocus();
    folder_->selectAll();
    return;
  }
  folder_->setText(QString::fromStdString(folder));
  // A settings file that cannot be written is reported, not taken as saved.
  if (!tasks::SaveGeneralSettings(folder, delete_log_->isChecked())) {
    char text[128];
    std::snprintf(text, sizeof text, kSaveFailed, static_cast<unsigned>(plat::GetLastError()));
    qtui::ShowMessageBox(this, {text, Buttons::Ok, Icon::Warning});
    return;
  }
  QDialog::accept();
}
