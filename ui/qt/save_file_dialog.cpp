/*
 * Builds the save dialog for a job's SaveFileRequest on a QFileDialog subclass whose accept
 * refuses names in missing folders. AskSaveFile sets the title, the name filters, the default
 * suffix and the proposed path, and runs the dialog modally. It writes back the first selected
 * file only when the dialog was accepted.
 */
#include "ui/qt/save_file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "ui/qt/message_box.h"

namespace qtui {
namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// E.g. "*.iso; *.*" splits into "*.iso" and " *.*", which are trimmed to "*.iso" and "*" and
// joined as "*.iso *"; empty parts from ";;" are dropped.
QString LinuxPattern(const std::string& pattern) {
  QStringList parts = FromUtf8(pattern).split(QLatin1Char(';'), Qt::SkipEmptyParts);
  for (QString& part : parts) {
    part = part.trimmed();
    if (part == QLatin1String("*.*")) part = QStringLiteral("*");
  }
  return parts.join(QLatin1Char(' '));
}

// The chosen file's folder must exist: a name in a missing folder is
// refused with a warning and the dialog stays open, so the job never gets a
// path it cannot write.
class SaveDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

 protected:
  void accept() override {
    const QStringList chosen = selectedFiles();
    if (!chosen.isEmpty() && !QFileInfo(chosen.front()).absoluteDir().exists()) {
      ShowMessageBox(
          this, {QDir::toNativeSeparators(QFileInfo(chosen.front()).absolutePath()).toStdString() +
                     "\r\n" + kMissingFolder,
                 Buttons::Ok, Icon::Warning});
      // Returning without the base accept keeps the dialog open for another name.
      return;
    }
    QFileDialog::accept();
  }

 private:
  static constexpr const char* kMissingFolder = "パスが存在しません。パスを確認してからやり直してください。";
};

}  // namespace

QStringList NameFilters(const SaveFileRequest& request) {
  QStringList filters;
  for (const auto& [description, pattern] : request.filters)
    filters << QStringLiteral("%1 (%2)").arg(FromUtf8(description), LinuxPattern(pattern));
  return filters;
}

bool AskSaveFile(QWidget* parent, const SaveFileRequest& request, std::string& path) {
  SaveDialog dialog(parent, FromUtf8(request.title));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(FromUtf8(request.default_extension));
  const QStringList filters = NameFilters(request);
  dialog.setNameFilters(filters);
  if (!filters.isEmpty()) dialog.selectNameFilter(filters.back());
  if (!path.empty()) dialog.selectFile(FromUtf8(path));
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  // toStdString yields UTF-8, the same encoding FromUtf8 read the proposed path in.
  path = chosen.front().toStdString();
  return true;
}

}  // namespace qtui
