#include "app/desktop/window_front_end.h"

#include "app/job_console.h"
#include "engine/job_window.h"
#include "folder/folder_backup_job.h"
#include "ui/qt/message_box.h"
#include "ui/qt/mirror_dlg_window.h"

namespace app {
namespace {

QWidget* g_main_window = nullptr;  // GUI thread only

}  // namespace

JobResult RunFolderJobInWindow(tasks::BackupTask& task, const tasks::CCommandLine& options) {
  // A run from the main window names no task: it has no command line, so
  // the task's own options hold (reset_archive among them) and the
  // completion box is shown.
  const tasks::CCommandLine* command_line = options.task_name.empty() ? nullptr : &options;
  folderjob::FolderBackupJob job(task, command_line);
  MirrorDlgWindow window(job, task, options.run_mode == tasks::CCommandLine::RunAndExit, g_main_window,
                         g_main_window);
  const bool closed_with_ok = window.exec() == QDialog::Accepted;
  return WindowJobResult(closed_with_ok, window.LastRun());
}

JobResult WindowJobResult(bool closed_with_ok, const JobRunSummary& summary) {
  JobResult result = ResultOf(summary);
  result.closed_with_ok = closed_with_ok;
  return result;
}

void SetMainWindow(QWidget* window) { g_main_window = window; }

QWidget* MainWindow() { return g_main_window; }

void ShowWarning(const std::string& text) {
  qtui::ShowMessageBox(g_main_window, {text, Buttons::Ok, Icon::Warning});
}

}  // namespace app
