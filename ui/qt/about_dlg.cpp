#include "ui/qt/about_dlg.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

#include "engine/job_window.h"
#include "tasks/product_info.h"
#include "tasks/update_check.h"
#include "ui/qt/message_box.h"

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent),
      check_(new QPushButton("最新版の確認(&N)", this)),
      home_(new QPushButton("公式サイトを開く(&O)", this)),
      open_url_([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
  const tasks::ProductInfo& product = tasks::GetProductInfo();
  setWindowTitle("バージョン情報 Orvandel");

  auto* icon = new QLabel(this);
  icon->setPixmap(windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32)
                                        : windowIcon().pixmap(32));
  auto* name = new QLabel(QString::fromStdString(product.ProductName + " " + product.ProductVersion), this);
  name->setObjectName("product");
  name->setTextFormat(Qt::PlainText);
  auto* legal = new QLabel(QString::fromStdString(product.LegalCopyright), this);
  legal->setObjectName("legal");
  legal->setTextFormat(Qt::PlainText);

  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(check_, &QPushButton::clicked, this, &CAboutDlg::OnCheckUpdate);
  connect(home_, &QPushButton::clicked, this, &CAboutDlg::OnOpenHomePage);

  auto* texts = new QVBoxLayout;
  texts->addWidget(name);
  texts->addWidget(legal);
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addLayout(texts, 1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok);
  buttons->addWidget(check_);
  buttons->addWidget(home_);
  buttons->addStretch();
  top->addLayout(buttons);
  setLayout(top);
}

void CAboutDlg::OpenWebAddress(const std::string& address) {
  if (tasks::IsWebAddress(address)) open_url_(QUrl(QString::fromStdString(address)));
}

void CAboutDlg::OnOpenHomePage() { OpenWebAddress(tasks::HomePage()); }

void CAboutDlg::OnCheckUpdate() {
  check_->setEnabled(false);
  auto outcome = std::make_shared<tasks::UpdateCheckOutcome>();
  const long timeout = timeout_seconds_;
  QThread* worker = QThread::create([outcome, timeout] {
    *outcome = tasks::CheckForUpdate(tasks::GetProductInfo().ProductVersion, timeout);
  });
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  connect(worker, &QThread::finished, this, [this, outcome] {
    check_->setEnabled(true);
    switch (outcome->kind) {
      case tasks::UpdateCheckOutcome::Failed:
        qtui::ShowMessageBox(this, {outcome->text, Buttons::Ok, Icon::Warning});
        break;
      case tasks::UpdateCheckOutcome::Newest:
        qtui::ShowMessageBox(this, {outcome->text, Buttons::Ok, Icon::Information});
        break;
      case tasks::UpdateCheckOutcome::NewerAvailable:
        if (qtui::ShowMessageBox(this, {outcome->text, Buttons::YesNo, Icon::Question}) ==
            Answer::Yes)
          OpenWebAddress(outcome->url);
        break;
    }
  });
  worker->start();
}
