#pragma once
// Runs a folder task (types 1, 2, 4, 5) headless: the folder job with the
// console window, SIGINT and SIGTERM as its Cancel button (RunCancellation,
// installed by main), and one summary line on standard output at the end.
// "/p" (open and wait) shows the run's options on the terminal and starts
// only when the user confirms; with no terminal to ask it refuses.

#include "app/job_registry.h"

namespace app {

JobResult RunFolderJob(tasks::BackupTask& task, const tasks::CCommandLine& options);

}  // namespace app
