#include <string>

#include <QDialog>

#include "app/desktop/window_front_end.h"
#include "disc/burn_dlg.h"
#include "ui/qt/burn_dlg_window.h"

namespace app {

JobResult RunDiscJobInWindow(tasks::BackupTask& task, const tasks::CCommandLine& options) {
  // A run from the main window names no task: it has no command line, so
  // the task's own options hold and the completion box is shown.
  const tasks::CCommandLine* command_line = options.task_name.empty() ? nullptr : &options;
  discjob::CBurnDlg job(task, command_line, [](const std::string& text) { ShowWarning(text); });
  BurnDlgWindow window(job, options.run_mode == tasks::CCommandLine::RunAndExit, MainWindow(),
                       MainWindow());
  const bool closed_with_ok = window.exec() == QDialog::Accepted;
  return WindowJobResult(closed_with_ok, window.LastRun());
}

}  // namespace app
