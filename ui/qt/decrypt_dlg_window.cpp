#include "ui/qt/decrypt_dlg_window.h"

#include <algorithm>
#include <memory>

#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/qt/message_box.h"

namespace {

// Overwrites a copy of the password before its memory is given back.
void Wipe(std::string& secret) {
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

}  // namespace

std::vector<std::string> LocalDropPaths(const QMimeData& data) {
  std::vector<std::string> paths;
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (!path.isEmpty()) paths.push_back(path.toStdString());
  }
  return paths;
}

DecryptDlgWindow::DecryptDlgWindow(QWidget* parent)
    : QDialog(parent), window_(static_cast<JobView&>(*this)), restore_(window_) {
  setWindowTitle(QStringLiteral("暗号化を解除"));
  setAcceptDrops(true);

  password_ = new QLineEdit(this);
  password_->setEchoMode(QLineEdit::Password);
  auto* password_label = new QLabel(QStringLiteral("パスワード(&P)"), this);
  password_label->setBuddy(password_);
  auto* instructions = new QLabel(
      QStringLiteral("※パスワードを入力し、ここにQVAファイルやQVEファイルをドラッグアンドドロップすると、"
                     "ファイルが復号されます。"),
      this);
  instructions->setWordWrap(true);
  status_ = new QLabel(this);
  status_->setTextFormat(Qt::PlainText);
  progress_ = new QProgressBar(this);
  progress_->setTextVisible(false);
  progress_->setRange(0, 1);
  progress_->setValue(0);

  auto* buttons = new QDialogButtonBox(this);
  cancel_ = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
  // Cancel is the only button, so a dialog would make it the default and
  // Enter typed after the password would close the window and lose it.
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, &DecryptDlgWindow::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(password_label);
  layout->addWidget(password_);
  layout->addWidget(instructions);
  layout->addWidget(status_);
  layout->addWidget(progress_);
  layout->addWidget(buttons);
  resize(360, 200);

  chooser_ = [this](std::string& folder) {
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("保存先を選択"));
    if (chosen.isEmpty()) return false;
    folder = chosen.toStdString();
    return true;
  };
}

DecryptDlgWindow::~DecryptDlgWindow() {
  restore_.OnCancel();
  thread_.WaitWithEvents();
  window_.Detach();
}

void DecryptDlgWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!Busy() && !LocalDropPaths(*event->mimeData()).empty()) event->acceptProposedAction();
}

void DecryptDlgWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (!Busy() && !LocalDropPaths(*event->mimeData()).empty()) event->acceptProposedAction();
}

void DecryptDlgWindow::dropEvent(QDropEvent* event) {
  const std::vector<std::string> items = LocalDropPaths(*event->mimeData());
  if (items.empty() || Busy()) return;
  event->acceptProposedAction();
  Drop(items);
}

void DecryptDlgWindow::Drop(const std::vector<std::string>& items) {
  if (items.empty() || Busy()) return;
  auto password = std::make_shared<std::string>(password_->text().toStdString());
  password_->setEnabled(false);
  thread_.Start(
      [this, password, items] {
        outcome_ = restore_.OnDropFiles(*password, items,
                                        [this](std::string& folder) { return ChooseFolder(folder); });
        Wipe(*password);
      },
      [this] { password_->setEnabled(true); });
}

// Called on the worker: the picker is shown by the GUI thread.
bool DecryptDlgWindow::ChooseFolder(std::string& folder) {
  bool chosen = false;
  QMetaObject::invokeMethod(
      this, [this, &folder, &chosen] { chosen = chooser_(folder); }, Qt::BlockingQueuedConnection);
  return chosen;
}

// Cancel button, Escape and the title bar's close button.
void DecryptDlgWindow::reject() {
  if (Busy()) {
    restore_.OnCancel();
    return;
  }
  QDialog::reject();
}

void DecryptDlgWindow::ShowProgress(int position, int range) {
  progress_->setRange(0, std::max(range, 1));
  progress_->setValue(range > 0 ? position : 0);
}

Answer DecryptDlgWindow::ShowQuestion(const Question& question) {
  return qtui::ShowMessageBox(this, question);
}

bool DecryptDlgWindow::ShowFileList(const FileListRequest&) { return false; }

void DecryptDlgWindow::ShowLabels() {
  const std::string text = restore_.StatusText();
  status_->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}
