#pragma once
// CTaskView: the summary of the selected task, shown as the page the main
// window builds (rows of headings and label/value pairs in a 640 px table).
// A QTextBrowser renders it: no web engine, same rows, labels, values,
// fonts, widths and colours. GUI thread only.

#include <string>

#include <QTextBrowser>

#include "tasks/backup_task.h"

namespace qtui {

// The whole page for `task`. Task texts are HTML-escaped; the "<br>" between
// listed items is markup.
std::string BuildSummaryHtml(const tasks::BackupTask& task);

}  // namespace qtui

class CTaskView : public QTextBrowser {
 public:
  explicit CTaskView(QWidget* parent = nullptr);
  // Replaces the page: the old body is emptied and the new page written.
  void ShowPage(const std::string& html);
  void ShowTask(const tasks::BackupTask& task) { ShowPage(qtui::BuildSummaryHtml(task)); }
};
