#include <string>

#include <QDialog>

#include "app/window_front_end.h"
#include "disc/burn_dlg.h"
#include "ui/qt/burn_dlg_window.h"

namespace app {

JobResult RunDiscJobInWindow(tasks::BackupTask& task, const tasks::CCommandLine& options) {
  CBurnDlg job(task, &options, [](const std::string& text) { ShowWarning(text); });
  BurnDlgWindow window(job, options.run_mode == tasks::CCommandLine::RunAndExit, MainWindow(),
                       MainWindow());
  const bool closed_with_ok = window.exec() == QDialog::Accepted;
  return WindowJobResult(closed_with_ok, window.LastRun());
}

}  // namespace app
