#include "ui/qt/save_file_dialog.h"

#include <QFileDialog>

namespace qtui {
namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString LinuxPattern(const std::string& pattern) {
  QStringList parts = FromUtf8(pattern).split(QLatin1Char(';'), Qt::SkipEmptyParts);
  for (QString& part : parts) {
    part = part.trimmed();
    if (part == QLatin1String("*.*")) part = QStringLiteral("*");
  }
  return parts.join(QLatin1Char(' '));
}

}  // namespace

QStringList NameFilters(const SaveFileRequest& request) {
  QStringList filters;
  for (const auto& [description, pattern] : request.filters)
    filters << QStringLiteral("%1 (%2)").arg(FromUtf8(description), LinuxPattern(pattern));
  return filters;
}

int AskSaveFile(QWidget* parent, const SaveFileRequest& request, std::string& path) {
  QFileDialog dialog(parent, FromUtf8(request.title));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The chosen file's folder must exist; the file itself may not yet.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(FromUtf8(request.default_extension));
  const QStringList filters = NameFilters(request);
  dialog.setNameFilters(filters);
  if (!filters.isEmpty()) dialog.selectNameFilter(filters.back());
  if (!path.empty()) dialog.selectFile(FromUtf8(path));
  if (dialog.exec() != QDialog::Accepted) return IDCANCEL;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return IDCANCEL;
  path = chosen.front().toStdString();
  return IDOK;
}

}  // namespace qtui
