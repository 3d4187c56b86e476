/*
 * Turns a task's summary rows into one HTML table for the read-only browser. Each heading becomes
 * a bold cell across both columns; every other row becomes a label cell and a value cell holding
 * its escaped values.
 */
#include "ui/qt/task_view.h"

#include "tasks/schedule.h"
#include "tasks/task_summary.h"

namespace qtui {
namespace {

// Replaces the four markup characters, so "a<b" becomes "a&lt;b"; single quotes pass unchanged.
std::string EscapeHtml(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string ValueRowHtml(const std::string& label, const std::string& value_html) {
  return "<tr><td style=\"font-size: 10pt; padding: 2px 8px 2px 2px;\" valign=top align=right width=160 "
         "bgcolor=#bbddff>" + label +
         "</td><td style=\"font-size: 10pt; padding: 2px 2px 2px 4px;\" valign=top>" + value_html +
         "</td></tr>";
}

}  // namespace

std::string BuildSummaryHtml(const tasks::BackupTask& task) {
  std::string html =
      "<html><body style=\"font-family: Meiryo, MS P Gothic;\">"
      "<table cellpadding=0 cellspacing=0 width=640>";
  // Rows are written in the order BuildTaskSummary returns them.
  for (const tasks::SummaryRow& row : tasks::BuildTaskSummary(task)) {
    if (row.heading) {
      html += "<tr><td colspan=2 style=\"font-size: 12pt; font-weight: bold; padding: 4px 4px 4px 4px;\" "
              "bgcolor=#aaccff>" + row.label + "</td></tr>";
      continue;
    }
    std::string value;
    // Values ["x", "y"] give "x<br>y"; no values give an empty cell.
    for (size_t i = 0; i < row.values.size(); ++i) {
      if (i > 0) value += "<br>";
      value += EscapeHtml(row.values[i]);
    }
    html += ValueRowHtml(row.label, value);
  }
  // A timer made with "orvandel-cli schedule" shows as one more row.
  if (const auto scheduled = tasks::FindScheduledTask(tasks::UserUnitFolder(), task.Name))
    html += ValueRowHtml("スケジュール ", EscapeHtml(scheduled->schedule_text));
  return html + "</table></body></html>";
}

}  // namespace qtui

CTaskView::CTaskView(QWidget* parent) : QTextBrowser(parent) {
  // Links do not navigate, so a click never replaces the summary.
  setOpenLinks(false);
  setHtml(QString());
}

void CTaskView::ShowPage(const std::string& html) {
  clear();
  setHtml(QString::fromStdString(html));
}
