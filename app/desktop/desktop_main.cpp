// orvandel-desktop: the windowed front end of orvandel, which orvandel becomes
// when a display is there (see app/front_end.h). One copy runs per user
// session with its main window (a second start hands its command line to
// it), and "/r task=NAME" and "/p task=NAME" open the task's job window
// (running at once, or waiting for the user). Started with the crash-notice
// argument it shows the crash message of a copy that crashed.

#include <string>
#include <vector>

#include <QApplication>

#include "app/crash_report.h"
#include "app/desktop/desktop_start.h"
#include "app/desktop/window_front_end.h"
#include "app/front_end.h"
#include "tasks/command_line.h"
#include "tasks/task_store.h"

int main(int argc, char** argv) {
  if (argc == 2 && argv[1] == app::kCrashNoticeArgument) {
    QApplication application(argc, argv);
    return app::ShowCrashNotice();
  }
  tasks::TaskStore store;
  app::OpenProgram(store, true);

  // The arguments are joined into one command-line text, the form in which a
  // second start hands its command line over; parsing it gives them back.
  const std::vector<std::string> arguments(argv, argv + argc);
  app::JobRegistry jobs;
  QApplication application(argc, argv);
  for (const std::int32_t type : {tasks::Mirror, tasks::MirrorGenerations, tasks::ZipArchive,
                                  tasks::QvaArchive})
    jobs.Register(type, app::RunFolderJobInWindow);
  for (const std::int32_t type : {tasks::MediaWrite, tasks::IsoImage})
    jobs.Register(type, app::RunDiscJobInWindow);
  return app::RunDesktop(tasks::JoinCommandLine(arguments), store, jobs);
}
