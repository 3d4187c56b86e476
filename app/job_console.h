#pragma once
// What the headless runners of both jobs (folder_job.h, disc_job.h) do
// alike around a run: "/p" asks on the terminal before the start, the end
// is one summary line on standard output (and one line per skipped file), a
// run that needs a look is told to the desktop, and the outcome becomes the
// runner's JobResult.

#include <functional>
#include <initializer_list>
#include <ostream>
#include <utility>

#include "app/job_registry.h"
#include "engine/job/job_outcome.h"
#include "tasks/backup_task.h"

namespace app {

// Skipped files and run summary; names are escaped so that a file name
// cannot add lines of its own.
void PrintSummary(const tasks::BackupTask& task, const JobRunSummary& summary);

// Nobody watches an unattended run: the desktop hears of one that failed,
// was cancelled, skipped files or missed a source.
void NotifyIfUnattendedRunNeedsALook(const tasks::BackupTask& task, const JobRunSummary& summary);

// "/p": shows the run's options (`print_options`) and asks for the window's
// OK on the terminal. False when the run is not to start; `refused` then
// says why (no terminal to ask, or the user cancelled).
bool ConfirmStartOnTerminal(const std::function<void(std::ostream&)>& print_options,
                            JobResult& refused);

// "/p"'s picture of a job window: its caption, the task's sources, then
// `fields` (label and value lines, printed as they are) and one "[x] label"
// line per check box.
void PrintJobWindow(std::ostream& out, const std::string& caption, const tasks::BackupTask& task,
                    const std::string& fields,
                    std::initializer_list<std::pair<bool, const char*>> boxes);

// The runner's result of a run that ended with `summary`.
JobResult ResultOf(const JobRunSummary& summary);

}  // namespace app
