#include "app/desktop/desktop_start.h"

#include <cstdio>
#include <optional>

#include <QApplication>
#include <QIcon>

#include "app/crash_report.h"
#include "app/desktop/window_front_end.h"
#include "app/run_command_line.h"
#include "engine/job_window.h"
#include "platform/base/error.h"
#include "platform/session/single_instance.h"
#include "tasks/command_line.h"
#include "ui/qt/config_dlg.h"
#include "ui/qt/decrypt_dlg_window.h"
#include "ui/qt/hand_over_receiver.h"
#include "ui/qt/main_frame.h"
#include "ui/qt/message_box.h"
#include "ui/qt/task_edit_dlg.h"

namespace app {
namespace {

constexpr char kMainWindowBusy[] =
    "メインウィンドウが有効でないため、指定されたタスクを実行できません。";

std::string WithCode(const char* format, plat::DWORD code) {
  char text[256];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(code));
  return text;
}

// A second start: hands the command line over when it parses, and tells the
// user when the running copy is busy. A command line that does not parse
// runs nothing anywhere. A "/r" run is not handed over but runs here, in a
// job window of this process: a scheduler that started it waits for its end
// and learns its own exit status (a missing source, a failure, a cancel),
// which a hand-over answered at once could never tell it. The task's run
// lock still keeps two runs of one task apart.
int StartBesideRunningCopy(const std::string& folder, const std::string& command_line,
                           tasks::TaskStore& store, const JobRegistry& jobs) {
  tasks::CCommandLine parsed;
  try {
    parsed = tasks::ParseCommandLine(command_line);
  } catch (const tasks::CommandLineError& error) {
    ShowWarning(error.what());
    return kExitBadCommandLine;
  }
  if (parsed.run_mode == tasks::CCommandLine::RunAndExit)
    return RunCommandLine(command_line, store, jobs, ShowWarning).exit_status;
  const plat::Result<plat::HandOverAnswer> answer = plat::HandOver(folder, command_line);
  if (answer && *answer == plat::HandOverAnswer::Busy) {
    ShowWarning(kMainWindowBusy);
    return kExitJobFailed;
  }
  return kExitOk;
}

qtui::MainCommands MainWindowCommands(tasks::TaskStore& store, const JobRegistry& jobs) {
  qtui::MainCommands commands;
  commands.edit_task = [&store](QWidget* parent, tasks::BackupTask& task, bool is_new) {
    CTaskEditDlg editor(is_new ? tasks::NewTaskDefaults() : task, !is_new,
                        [&store](const std::string& name) { return store.IsNameAvailable(name); }, parent);
    if (editor.exec() != QDialog::Accepted) return false;
    task = editor.task();
    return true;
  };
  // A run from the main window: the task's own options, the same checks
  // and run lock as a run from the command line.
  commands.run_task = [&store, &jobs](QWidget*, tasks::BackupTask& task) {
    tasks::CCommandLine options;
    options.run_mode = tasks::CCommandLine::OpenAndWait;
    RunTask(task, options, store, jobs, ShowWarning);
  };
  commands.restore = [](QWidget* parent) {
    DecryptDlgWindow restore(parent);
    restore.exec();
  };
  commands.settings = [](QWidget* parent) {
    CConfigDlg settings(parent);
    settings.exec();
  };
  return commands;
}

}  // namespace

int ShowCrashNotice() {
  qtui::ShowMessageBox(nullptr, {kCrashMessage, Buttons::Ok, Icon::Warning});
  return kExitJobFailed;
}

int RunDesktop(const std::string& command_line, tasks::TaskStore& store, const JobRegistry& jobs) {
  const plat::Result<std::string> instance_folder = plat::InstanceFolder();
  if (!instance_folder) {
    ShowWarning(WithCode("共有メモリを作成できませんでした: %08X", instance_folder.error().code()));
    return kExitJobFailed;
  }
  const std::string& folder = *instance_folder;
  plat::Result<plat::PrimaryInstance> instance = plat::PrimaryInstance::Claim(folder);
  if (!instance) {
    if (instance.error().code() == plat::ERROR_ALREADY_EXISTS)
      return StartBesideRunningCopy(folder, command_line, store, jobs);
    ShowWarning(WithCode("ミューテックスを作成できませんでした: %08X", instance.error().code()));
    return kExitJobFailed;
  }

  // The desktop links the windows to the launcher entry (and its progress) by this name.
  QGuiApplication::setDesktopFileName("orvandel");
  QApplication::setWindowIcon(QIcon::fromTheme("orvandel"));
  CMainFrame frame(store, MainWindowCommands(store, jobs));
  SetMainWindow(&frame);
  HandOverReceiver receiver(*instance, frame, [&](const std::string& text) {
    RunCommandLine(text, store, jobs, ShowWarning);
    frame.AfterTaskListChange();
  });
  const RunOutcome outcome = RunCommandLine(command_line, store, jobs, ShowWarning);
  if (!outcome.show_main_window) return outcome.exit_status;
  frame.AfterTaskListChange();
  frame.show();
  const int status = QApplication::exec();
  SetMainWindow(nullptr);
  return status;
}

}  // namespace app
