#include "app/window_front_end.h"

#include <cstdlib>
#include <string_view>

#include "disc/burn_dlg.h"
#include "engine/job_window.h"
#include "folder/mirror_dlg.h"
#include "ui/qt/burn_dlg_window.h"
#include "ui/qt/message_box.h"
#include "ui/qt/mirror_dlg_window.h"

namespace app {
namespace {

QWidget* g_main_window = nullptr;  // GUI thread only

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

JobResult ResultOf(bool closed_with_ok, const JobRunSummary& summary) {
  JobResult result;
  result.closed_with_ok = closed_with_ok;
  result.succeeded = plat::SUCCEEDED(summary.result) && summary.outcome != JobOutcome::Failed;
  result.cancelled = summary.outcome == JobOutcome::Cancelled;
  result.nothing_selected = summary.outcome == JobOutcome::NothingSelected;
  return result;
}

}  // namespace

bool UseWindows() {
  if (const char* ui = std::getenv("ORVANDEL_UI"); ui && std::string_view(ui) == "console")
    return false;
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

JobResult RunFolderJobInWindow(tasks::BackupTask& task, const tasks::CCommandLine& options) {
  CMirrorDlg job(task, &options);
  MirrorDlgWindow window(job, task, options.run_mode == tasks::CCommandLine::RunAndExit, g_main_window,
                         g_main_window);
  const bool closed_with_ok = window.exec() == QDialog::Accepted;
  return ResultOf(closed_with_ok, window.LastRun());
}

JobResult RunDiscJobInWindow(tasks::BackupTask& task, const tasks::CCommandLine& options) {
  CBurnDlg job(task, &options, [](const std::string& text) { ShowWarning(text); });
  BurnDlgWindow window(job, options.run_mode == tasks::CCommandLine::RunAndExit, g_main_window,
                       g_main_window);
  const bool closed_with_ok = window.exec() == QDialog::Accepted;
  return ResultOf(closed_with_ok, window.LastRun());
}

void SetMainWindow(QWidget* window) { g_main_window = window; }

void ShowWarning(const std::string& text) { qtui::ShowMessageBox(g_main_window, text, MB_ICONWARNING); }

}  // namespace app
