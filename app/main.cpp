// orvandel: runs backup tasks. Without a display (and in this build always)
// it runs headless: "/r task=NAME" runs a task and exits with its status,
// warnings go to standard error.

#include <cstdio>
#include <string>
#include <vector>

#include "app/folder_job.h"
#include "app/run_cancellation.h"
#include "app/run_command_line.h"
#include "tasks/command_line.h"
#include "tasks/settings.h"
#include "tasks/task_store.h"

int main(int argc, char** argv) {
  // First of all: a SIGINT or SIGTERM at any moment cancels the run.
  app::RunCancellation::Instance().Install();
  const tasks::ProgramFolders folders = tasks::ResolveProgramFolders();
  tasks::InitializeSettings(folders);

  tasks::TaskStore store;
  store.OpenStore(folders.task);

  // The arguments are joined into one command-line text, the form in which a
  // second start hands its command line over; parsing it gives them back.
  const std::vector<std::string> arguments(argv, argv + argc);
  app::JobRegistry jobs;
  for (const std::int32_t type : {tasks::Mirror, tasks::MirrorGenerations, tasks::ZipArchive,
                                  tasks::QvaArchive})
    jobs.Register(type, app::RunFolderJob);
  const app::RunOutcome outcome = app::RunCommandLine(
      tasks::JoinCommandLine(arguments), store, jobs,
      [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });

  if (outcome.show_main_window && argc == 1)
    std::fprintf(stderr,
                 "Orvandel %s: no window in this build; run a task with: orvandel /r task=NAME\n",
                 ORVANDEL_VERSION);
  return outcome.exit_status;
}
