#pragma once
// Runs a command-line text against the task store: finds the task, takes
// its run lock, opens the job its Type names, and saves the task's run
// fields when the job closed with OK.

#include <functional>
#include <string>
#include <string_view>

#include "app/job_registry.h"
#include "tasks/task_store.h"

namespace app {

// Exit statuses of the program.
enum ExitStatus : int {
  kExitOk = 0,
  kExitJobFailed = 1,
  kExitBadCommandLine = 2,  // a parse error, or an unknown task in a /r run
  kExitJobUnavailable = 3,  // the task's type has no job in this build
  kExitCancelled = 4,       // the run was cancelled (SIGINT, SIGTERM)
  kExitNothingSelected = 5,  // the run found no file to back up
  kExitAlreadyRunning = 6,  // another run of the task has not ended; this one did not start
  kExitInvalidTask = 7,     // the task file holds a value no run may use; nothing ran
  kExitNotConfirmed = 8,     // /p without a display and without a terminal to confirm on
  kExitSourceMissing = 9,    // a whole source folder could not be read (nothing deleted)
  kExitDiscLeftOut = 10,     // a disc whose failure was answered Ignore is on no medium
};

struct RunOutcome {
  bool show_main_window = true;
  int exit_status = kExitOk;
};

// Shows a warning to the user (a message box, or standard error headless).
using WarningSink = std::function<void(const std::string& text)>;

RunOutcome RunCommandLine(std::string_view text, tasks::TaskStore& store,
                          const JobRegistry& jobs, const WarningSink& warn);

// Runs `task` of `store` the one way every start takes (command line, hand-
// over, main window): its values checked, its run lock held for the whole
// run, its newest run fields re-read, the job of its Type opened with
// `options`, and its run fields saved when the job closed with OK. A run
// that could not save them (a task folder it cannot write, a malformed
// password key for a task that encrypts) does not start; one whose save
// still fails at its end fails (kExitJobFailed, said in its log too).
// Returns the exit status.
int RunTask(tasks::BackupTask& task, const tasks::CCommandLine& options, tasks::TaskStore& store,
            const JobRegistry& jobs, const WarningSink& warn);

}  // namespace app
