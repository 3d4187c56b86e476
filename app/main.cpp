// orvandel: runs backup tasks. Without a display (or with ORVANDEL_UI=console)
// the console front end runs them and warnings go to standard error; with one
// the program becomes orvandel-desktop, the windowed front end, so that a
// headless run never loads the desktop's libraries.

#include <cstdio>
#include <string>
#include <vector>

#include "app/crash_report.h"
#include "app/front_end.h"
#include "app/job_console.h"
#include "app/run_cancellation.h"
#include "app/run_command_line.h"
#include "tasks/command_line.h"
#include "tasks/task_store.h"

int main(int argc, char** argv) {
  if (app::UseWindows() || (argc == 2 && argv[1] == app::kCrashNoticeArgument))
    return app::BecomeDesktopProgram(argv);
  // SIGINT and SIGTERM cancel the run from the first moment on (before any
  // thread starts, so that every thread blocks them).
  app::RunCancellation::Instance().Install();
  tasks::TaskStore store;
  app::OpenProgram(store, false);

  // The arguments are joined into one command-line text, the form in which a
  // second start hands its command line over; parsing it gives them back.
  const std::vector<std::string> arguments(argv, argv + argc);
  app::JobRegistry jobs;
  for (const std::int32_t type : {tasks::Mirror, tasks::MirrorGenerations, tasks::ZipArchive,
                                  tasks::QvaArchive})
    jobs.Register(type, app::RunFolderJob);
  for (const std::int32_t type : {tasks::MediaWrite, tasks::IsoImage}) jobs.Register(type, app::RunDiscJob);
  const app::RunOutcome outcome = app::RunCommandLine(
      tasks::JoinCommandLine(arguments), store, jobs,
      [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
  if (outcome.show_main_window && argc == 1)
    std::fprintf(stderr,
                 "Orvandel %s: no display for the main window; run a task with: orvandel /r task=NAME\n",
                 ORVANDEL_VERSION);
  return outcome.exit_status;
}
