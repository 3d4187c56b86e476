#pragma once
// The headless runners of the two jobs: the job runs with the console window,
// SIGINT and SIGTERM as its Cancel button (RunCancellation, installed by
// main), and ends with one summary line on standard output (one line per
// skipped file before it); a run that needs a look is told to the desktop,
// and the outcome becomes the runner's JobResult. "/p" (open and wait) shows
// the run's options on the terminal and starts only when the user confirms;
// with no terminal to ask it refuses.
//
// RunOnConsole does all of that for any job behind ConsoleJob; each job's
// own file (folder_job.cpp, disc_job.cpp) adapts the job and chooses its
// window, so that the two jobs' headers are kept out of one unit.

#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>

#include "app/job_registry.h"
#include "engine/job/job_outcome.h"
#include "tasks/backup_task.h"
#include "ui/console/console_job_window.h"

namespace app {

// The folder job (types 1, 2, 4 and 5).
JobResult RunFolderJob(tasks::BackupTask& task, const tasks::CCommandLine& options);
// The disc job (type 0, media; type 3, ISO images). The drive is the command
// line's drive=; a drive-list warning goes to standard error. An image file
// is saved in the command line's image_dir without a question; without one,
// the name is asked on the terminal, and with no terminal the image is refused.
JobResult RunDiscJob(tasks::BackupTask& task, const tasks::CCommandLine& options);

// What the console runner needs of a job. Run is called on the runner's
// thread; StatusLine on whichever thread redraws the progress line; Cancel
// on the thread that receives the termination signal.
class ConsoleJob {
 public:
  // "/p"'s picture of the job's window (PrintJobWindow).
  virtual void PrintRunOptions(std::ostream& out) = 0;
  // The status shown beside the progress bar.
  virtual std::string StatusLine() = 0;
  virtual JobRunSummary Run(JobWindow& window) = 0;
  // Ends the run, a disc write in progress included.
  virtual void Cancel() = 0;

 protected:
  ~ConsoleJob() = default;
};

// Runs `job` on `task` in `window`, as the header says.
JobResult RunOnConsole(ConsoleJob& job, const tasks::BackupTask& task,
                       const tasks::CCommandLine& options, ConsoleJobWindow& window);

// "/p"'s picture of a job window: its caption, the task's sources, then
// `fields` (label and value lines, printed as they are) and one "[x] label"
// line per check box.
void PrintJobWindow(std::ostream& out, const std::string& caption, const tasks::BackupTask& task,
                    const std::string& fields,
                    std::initializer_list<std::pair<bool, const char*>> boxes);

// The runner's result of a run that ended with `summary`.
JobResult ResultOf(const JobRunSummary& summary);

}  // namespace app
