/*
 * Asks NoticeAfterRun which notices a finished run needs and shows them modally, in order: the
 * summary line as a warning box, then the skipped files, which appear only once the box is closed.
 */
#include "ui/qt/run_end_notice.h"

#include "engine/job_window.h"
#include "ui/qt/error_file_dlg.h"
#include "ui/qt/message_box.h"

namespace qtui {

void ShowRunEnd(QWidget* parent, const std::string& task_name, const JobRunSummary& summary,
                bool user_told_during_run, bool started_by_command_line) {
  const EndOfRunNotice notice =
      NoticeAfterRun(summary, user_told_during_run, started_by_command_line);
  if (notice.summary_message)
    ShowMessageBox(parent, {RunSummaryLine(task_name, summary), Buttons::Ok, Icon::Warning});
  if (notice.skipped_list) {
    CErrorFileDlg skipped(summary.skipped, parent);
    skipped.exec();
  }
}

}  // namespace qtui
